// A skin element: a light, named rectangle in a tree that a skinned window draws and hit-tests itself.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>

#include "foundation/flags.h"
#include "skin/coord.h"
#include "skin/named.h"

class CPropertyBag;
class CVisual;
class wxDC;
class wxKeyEvent;
class wxMouseEvent;
class wxWindow;

// The state bits of an element's flags word.
enum ElementFlag : uint64_t {
    kElementHover = 1,        // the mouse is over the element
    kElementPressed = 2,      // the left button went down here and is still down
    kElementChecked = 4,
    kElementDisabled = 8,
    kElementRestricted = 16,  // its command is switched off by the settings
    kElementHidden = 32,
    kElementSizeable = 128,   // a window built from this root may be resized by dragging
    kElementPercentage = 256, // coordinates are thousandths of the parent size
    kElementBorder = 512,     // the native-control bits
    kElementPassword = 1024,
    kElementReadOnly = 2048,
    kElementNoScroll = 4096,
    kElementMultiline = 8192,
};

// GUI thread only, like the whole tree. A parent owns its children; a root is
// owned by whoever holds it (the skin for descriptions, a window for its copy).
// Element classes derive from it and copy themselves with Clone.
class CWindow : public CNamed {
public:
    // Reads the attributes every element has (name, coordinates, text, extra,
    // brush, state flags, event). The caller links the new element into its
    // tree (CSkin::CreateElement) and then builds its children.
    CWindow(CSkin* skin, CPropertyBag* node);
    // Everything but the tree links, which start empty.
    CWindow(const CWindow& other);
    CWindow& operator=(const CWindow&) = delete;
    // Destroys the subtree and forgets the element as the pressed or hover element.
    ~CWindow() override;

    // A new element of the same class without tree links.
    virtual CWindow* Clone() const;
    // After the element's state or geometry changed; the base tells every child.
    virtual void UpdateState();
    // The click of `source` on its way to the root; the root posts the command.
    virtual void OnClick(wxWindow* host, CWindow* source);
    // Draws the brush visual over the absolute rectangle; children are drawn by the caller's walk.
    virtual void Paint(wxDC& dc, const wxRect& clip);
    // Once, when the tree is bound to a host window; the base tells every child.
    virtual void Attach(wxWindow* host);
    // The base asks the parent; a root returns false.
    virtual bool OnKey(wxKeyEvent& event, wxWindow* host);
    // Hover, press and click of the base element (Enter, Leave, LeftDown, LeftUp); returns
    // whether the element consumed the event (the base never does).
    virtual bool OnMouse(wxMouseEvent& event, wxWindow* host);

    // A deep copy of the element and its subtree, owned by the caller.
    CWindow* CloneTree() const;

    // Tree. Children form one ordered ring; the parent points at the first.
    void AddChild(CWindow* child);
    // Unlinks `child` from this element's children and returns it (its own links are left as they were).
    CWindow* RemoveChild(CWindow* child);
    CWindow* GetParent() const { return m_parent; }
    CWindow* GetFirstChild() const { return m_firstChild; }
    // The next sibling; null after the last.
    CWindow* GetNext() const;
    CWindow* GetRoot();
    // The first element of the subtree (depth first, in document order, never
    // this element) whose name equals `name` ignoring case; null for an empty name.
    CWindow* FindChild(const wxString& name) const;
    // Whether `element` is this element or lies in its subtree; never dereferences `element`.
    bool Contains(const CWindow* element) const;

    long GetId() const { return m_id; }
    void SetId(long id) { m_id = id; }
    wxString GetText() const { return m_text; }
    void SetText(const wxString& text) { m_text = text; }
    wxString GetExtra() const { return m_extra; }
    void SetExtra(const wxString& extra) { m_extra = extra; }
    CVisual* GetBrush() const { return m_brush; }
    CFlags& Flags() { return m_flags; }
    uint64_t GetFlags() const { return m_flags.Get(); }
    const CCoord& GetCoord() const { return m_coord; }
    // The language text of the element's name replaces its text when there is one; the whole subtree.
    void LoadTexts();

    bool IsEnabled() const { return (m_flags.Get() & (kElementDisabled | kElementRestricted)) == 0; }
    bool IsChecked() const { return (m_flags.Get() & kElementChecked) != 0; }
    bool IsSizeable() const { return (m_flags.Get() & kElementSizeable) != 0; }
    // Not hidden, and every ancestor shown.
    bool IsShown() const;
    // Each sets or clears one bit and calls UpdateState when the word changed;
    // true when it changed.
    bool Enable(bool enable);
    bool Check(bool check);
    bool Show(bool show);
    bool Restrict(bool restrict);
    // Restrict on every element of the subtree whose command id is `id`.
    void RestrictCommand(bool restrict, long id);
    // The visual of that name becomes the brush. When there is none the brush
    // is kept, or cleared with `force`. Whether a visual was found.
    bool SetBrush(const wxString& visual, bool force);
    // Advances the brush animations of the whole subtree; true while any still runs.
    bool Animate(wxWindow* host);

    // Relative to the parent's top-left corner (percentages and margins resolved).
    wxRect GetRect() const;
    // Relative to the host window's client area.
    wxRect GetAbsoluteRect() const;
    wxRect GetClientRect() const;
    // Pixel coordinates from `rect`: top, left, width, height; no margins, no scaling.
    void SetSize(const wxRect& rect);
    // Invalidates the absolute rectangle on the host without erasing; with
    // `update` repaints at once.
    void Refresh(wxWindow* host, bool update) const;
    // The deepest shown, enabled element under `point` (host client
    // coordinates); later siblings lie on top. Never this element; null when none.
    CWindow* HitTest(const wxPoint& point);

    // The process-wide pressed element (left button down on it, not yet
    // released) and the element under the mouse. Neither is owned.
    static CWindow* GetPressedElement();
    static CWindow* GetHoverElement();
    static void SetHoverElement(CWindow* element);
    // Lists swap in the pressed element of their entries' windows while they route the mouse there.
    static void SetPressedElement(CWindow* element);
    // The host lost the mouse capture while a button was down: the pressed
    // element forgets its press without clicking. Hosts that capture the mouse
    // call it from their wxEVT_MOUSE_CAPTURE_LOST handler.
    static void CancelPress(wxWindow* host);

protected:
    long m_id = 0;
    CFlags m_flags;
    CCoord m_coord;
    wxString m_text;
    wxString m_extra;
    CVisual* m_brush = nullptr;  // not owned: the skin's

private:
    // The rectangle inside a parent of `parentSize`.
    wxRect RectIn(const wxSize& parentSize) const;
    // HitTest below this element, whose absolute rectangle is `absolute`.
    CWindow* HitTestIn(const wxPoint& point, const wxRect& absolute);

    CWindow* m_previous = nullptr;
    CWindow* m_next = nullptr;
    CWindow* m_firstChild = nullptr;
    CWindow* m_parent = nullptr;
};
