// The skinned combo box: a text element showing the choice and a button that pops up the items as a menu.
#pragma once

#include <wx/arrstr.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>

#include "skin/element_ref.h"

class CWindow;
class wxWindow;

// The menu ids of a combo's items: item i is kComboFirstItemId + i. Only
// these ids reach a combo, so items past kComboLastItemId - kComboFirstItemId
// show but cannot be chosen. No command of the skin uses them.
inline constexpr int kComboFirstItemId = 12000;
inline constexpr int kComboLastItemId = 13000;

// GUI thread; a member of the window it serves. Items are texts of two
// columns, "label" TAB "value" (a text without a tab is both); an empty item is
// a separator. The selected text and the selected index are independent:
// SetText changes the text alone. While its menu is up the combo is pushed
// on the host window's handler chain, and it is always popped before
// PopupMenu returns.
class CComboPtr : public wxEvtHandler {
public:
    // The two elements by name under `root` (null: neither); either may be
    // missing, and then what concerns it does nothing.
    CComboPtr(CWindow* root, const wxString& textName, const wxString& buttonName);
    // The elements themselves; either or both may be null.
    explicit CComboPtr(CWindow* text = nullptr, CWindow* button = nullptr);
    ~CComboPtr() override;

    // The first column (second false) or the second (true) of an item text.
    static wxString SplitColumn(const wxString& text, bool second);

    // Appends `text`, or text TAB second when second is not empty, with the
    // name of a picture of the skin (may be empty).
    void AddItem(const wxString& text, const wxString& second = wxString(), const wxString& picture = wxString());
    // An empty text adds a separator.
    void AddText(const wxString& text) { AddItem(text); }
    // Every item goes; the selected text and index stay.
    void Clear();
    size_t GetCount() const { return m_items.GetCount(); }
    const wxString& GetItem(size_t index) const { return m_items[index]; }
    // Selects the item and shows it; an index outside the items (-1
    // included) changes nothing.
    void SetSelection(int64_t index);
    // The first item whose whole text is exactly `text` (case and tab
    // included); nothing when none is.
    void Select(const wxString& text);
    // Keeps `text` as the selected text and shows its second column.
    void SetText(const wxString& text);
    // A column of the selected text.
    wxString GetValue(bool second) const { return SplitColumn(m_text, second); }
    const wxString& GetText() const { return m_text; }
    int64_t GetSelection() const { return m_selection; }
    // Both elements; refreshed on `host` when one is given.
    void Show(bool show, wxWindow* host = nullptr);
    void Enable(bool enable, wxWindow* host = nullptr);

    // Pops the menu up under the text element; without one, at the pointer.
    void ShowPopup(wxWindow* host);
    // Pops the menu up under `rect` (host coordinates; an empty rectangle:
    // at the pointer) and returns once it has closed, a choice already
    // applied. Dismissing it changes nothing.
    void PopupMenu(wxWindow* host, const wxRect& rect);

    CWindow* GetTextElement() const { return m_textElement; }
    CWindow* GetButtonElement() const { return m_buttonElement; }

private:
    void OnMenu(wxCommandEvent& event);

    CElementRef m_textElement;
    CElementRef m_buttonElement;
    wxString m_text;
    int64_t m_selection = 0;
    wxArrayString m_items;
    wxArrayString m_pictures;  // parallel to m_items: a skin picture or empty
};
