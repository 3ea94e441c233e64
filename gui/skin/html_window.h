// The HTML view a Native element of class "wxHtmlWindow" places over itself:
// chat pages and other formatted texts.
#pragma once

#include <wx/html/htmlwin.h>
#include <wx/menu.h>

// Command ids of the view's context menu, and the one that scrolls to the end
// (posted by the chat windows after they append to the page).
enum HtmlWindowCommand : int {
    kHtmlSelectAll = 1221,
    kHtmlCopy = 1222,
    kHtmlScrollToEnd = 1223,
};

// GUI thread. A child of the skinned host, destroyed with it.
class CHtmlWindow : public wxHtmlWindow {
public:
    CHtmlWindow(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                const wxString& name);

    wxMenu& GetContextMenu() { return m_menu; }
    // The selection onto the clipboard (not the primary selection); false when nothing is selected.
    bool CopyToClipboard();

private:
    void OnMouseDown(wxMouseEvent& event);
    void OnCopy(wxCommandEvent& event);
    void OnSelectAll(wxCommandEvent& event);
    void OnScrollToEnd(wxCommandEvent& event);
    void OnSetCursor(wxSetCursorEvent& event);
    // Keys typed over the page go to the host, so its accelerators and skin keys still work.
    void OnChar(wxKeyEvent& event);

    wxMenu m_menu;

    wxDECLARE_EVENT_TABLE();
};
