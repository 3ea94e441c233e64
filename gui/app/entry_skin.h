// A list entry drawn from two small dialogs of the skin: its normal look and its active look.
#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <memory>

#include "skin/entry.h"

class wxDC;

// GUI thread. Owns deep copies of the two dialogs (one tree when the active
// look is missing); the list that holds the entry owns the entry. A look is
// copied from the skin when it is first used (drawn, searched, clicked or
// handed out): a list of thousands of rows measures them from the skin's
// dialogs and copies only the rows it draws. Everything set through the entry
// lands in the current look only: the other keeps the states its skin dialog
// gives until the next Draw sets them again.
class CEntrySkin : public CEntry {
public:
    // Measures the dialogs of the current skin. An empty or unknown active
    // name gives no active look. Without the normal dialog the entry measures
    // as empty and draws nothing, and has no active look either.
    CEntrySkin(const wxString& normalName, const wxString& activeName);
    ~CEntrySkin() override;

    // The current look's size: its dialog's until the look is copied, then the copy's.
    wxRect GetSize() const override;
    // 0x40 in `set` shows the active look, else 0x40 in `clear` the normal
    // one, even when the flag word does not change.
    void SetFlags(uint64_t set, uint64_t clear) override;
    bool IsActiveLook() const override { return m_activeShown; }
    bool HasActiveLook() const override { return m_hasActive; }
    bool OnKey(wxKeyEvent& event, wxWindow* host) override;
    bool OnMouse(wxMouseEvent& event, wxWindow* host) override;
    void Draw(wxDC& dc, const wxRect& rect, const wxRect& clip) override;
    // In either look, so a click raised in one look is still found after the
    // entry switched to the other; a look not copied yet holds no element.
    bool Contains(const CWindow* element) const override;

    // On the element of that name (any case) in the current look; a missing element is skipped.
    void SetText(const wxString& element, const wxString& text);
    // The state bits alone: no notification and no repaint, the entry is drawn afterwards anyway.
    void EnableElement(const wxString& element, bool enable);
    void CheckElement(const wxString& element, bool check);
    void ShowElement(const wxString& element, bool show);
    // Draws the picture file over the element, cropped and scaled to it once
    // and kept in `cache` from then on. True without a file name or element;
    // false when the picture cannot be loaded (the caller then forgets the name).
    bool SetImage(wxDC& dc, const wxString& element, wxBitmap& cache, const wxString& file);
    // Draws the skin's visual over the element, without text or state; nothing when either is missing.
    void DrawVisual(wxDC& dc, const wxString& element, const wxString& visual);

    // The looks' trees, copied on first use; null without the normal dialog.
    CWindow* GetNormalWindow();
    // The normal window when the entry has one look.
    CWindow* GetActiveWindow();
    // The current look's tree, copied on first use.
    CWindow* GetLook() { return m_activeShown ? GetActiveWindow() : GetNormalWindow(); }

private:
    CWindow* Find(const wxString& element);
    // Points the base's current window at the current look's copy, or at nothing while it is not copied.
    void FollowLook();

    wxString m_normalName;  // empty without the normal dialog
    wxString m_activeName;  // empty without an active look
    wxSize m_normalSize;
    wxSize m_activeSize;
    bool m_hasActive = false;
    bool m_activeShown = false;
    std::unique_ptr<CWindow> m_normal;
    std::unique_ptr<CWindow> m_active;
};
