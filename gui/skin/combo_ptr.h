// The skinned combo in its least form: a list of items offered as a pop-up menu.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <vector>

class CWindow;
class wxWindow;

// GUI thread. Items are texts of two tab-separated columns; the first is what
// the user sees. The forms with a text element and a drop-down button belong
// to the main window's pages.
class CComboPtr {
public:
    // Neither element is used yet: the pop-up form needs none.
    CComboPtr(CWindow* text = nullptr, CWindow* button = nullptr);

    // Appends an item: `text`, and `second` as its second column when not empty.
    void AddItem(const wxString& text, const wxString& second = wxString(), const wxString& picture = wxString());
    int GetCount() const { return static_cast<int>(m_items.size()); }
    // Ignored when out of range.
    void SetSelection(int index);
    int GetSelection() const { return m_selection; }
    // The first (0) or second (1) column of the selected item; empty without a selection.
    wxString GetValue(int column) const;
    // Shows the items as a pop-up menu under `rect` of `parent` and selects the
    // chosen one; false when the user chose nothing.
    bool PopupMenu(wxWindow* parent, const wxRect& rect);

private:
    struct Item {
        wxString text;
        wxString picture;
    };
    std::vector<Item> m_items;
    int m_selection = -1;
};
