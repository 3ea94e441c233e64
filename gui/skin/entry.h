// The base of the entries a skinned list shows: each entry draws a small skin
// window of its own, whose buttons and check boxes react to the mouse.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>

#include "foundation/flags.h"
#include "skin/object.h"

class CWindow;
class wxDC;
class wxKeyEvent;
class wxMouseEvent;
class wxWindow;

// The entry flag that gives it its active look.
inline constexpr uint64_t kEntryActive = 64;

// GUI thread. Owned by the list it was added to. The skin window is the
// subclass's (the base neither creates nor deletes it).
class CEntry : public CObject {
public:
    explicit CEntry(CWindow* skin = nullptr) : m_skin(skin) {}

    // The object the entry shows; null in the base.
    virtual void* GetData() const { return nullptr; }
    virtual wxString GetText() const { return wxString(); }
    // At the origin, with the size of the current skin window.
    virtual wxRect GetSize() const;
    // Once, right after the entry joined a list of this width.
    virtual void OnEvent(int64_t /*listWidth*/) {}
    // flags := set | (flags & ~clear); OnFlagsChanged when that changed the word.
    virtual void SetFlags(uint64_t set, uint64_t clear);
    virtual void OnFlagsChanged() {}
    // Whether the entry shows its active look now.
    virtual bool IsActiveLook() const { return false; }
    // Whether the entry has an active look of its own (and so can be activated).
    virtual bool HasActiveLook() const { return false; }
    // The current skin window's key and mouse handling; true when an element inside handled it.
    virtual bool OnKey(wxKeyEvent& event, wxWindow* host);
    virtual bool OnMouse(wxMouseEvent& event, wxWindow* host);
    // The skin window takes `rect` and paints its shown elements that meet `clip`.
    virtual void Draw(wxDC& dc, const wxRect& rect, const wxRect& clip);
    // Whether `element` lies in one of the entry's skin windows; the pointer is compared, never followed.
    virtual bool Contains(const CWindow* element) const;

    uint64_t GetFlags() const { return m_flags.Get(); }
    CWindow* GetSkin() const { return m_skin; }

protected:
    CFlags m_flags;
    CWindow* m_skin;  // the current skin window; see the class comment
};
