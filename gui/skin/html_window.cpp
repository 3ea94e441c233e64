// HTML views inside skins.
#include "skin/html_window.h"

wxBEGIN_EVENT_TABLE(CHtmlWindow, wxHtmlWindow)
    EVT_LEFT_DOWN(CHtmlWindow::OnMouseDown)
    EVT_RIGHT_DOWN(CHtmlWindow::OnMouseDown)
    EVT_MENU(kHtmlCopy, CHtmlWindow::OnCopy)
    EVT_MENU(kHtmlSelectAll, CHtmlWindow::OnSelectAll)
    EVT_SET_CURSOR(CHtmlWindow::OnSetCursor)
    EVT_BUTTON(kHtmlScrollToEnd, CHtmlWindow::OnScrollToEnd)
    EVT_CHAR(CHtmlWindow::OnChar)
wxEND_EVENT_TABLE()

CHtmlWindow::CHtmlWindow(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                         const wxString& name)
    : wxHtmlWindow(parent, id, position, size, style, name)
{
    // The labels are the same in every language.
    m_menu.Append(kHtmlCopy, "Copy");
    m_menu.Append(kHtmlSelectAll, "Select all");
}

bool CHtmlWindow::CopyToClipboard()
{
    return CopySelection(Secondary);
}

void CHtmlWindow::OnMouseDown(wxMouseEvent& event)
{
    wxHtmlWindow::OnMouseDown(event);
    // The toolkit's handler lets the press go on, which would hand it to that same handler again.
    event.Skip(false);
    // Focus brings later key presses to OnChar, which hands them to the host.
    SetFocus();
    // The menu's commands come back to this window as menu events, so OnCopy and OnSelectAll act
    // on this page.
    if (event.GetEventType() == wxEVT_RIGHT_DOWN)
        PopupMenu(&m_menu, event.GetPosition());
}

void CHtmlWindow::OnCopy(wxCommandEvent& /*event*/)
{
    CopyToClipboard();
}

void CHtmlWindow::OnSelectAll(wxCommandEvent& event)
{
    SelectAll();
    Refresh(true);
    event.Skip();
}

void CHtmlWindow::OnScrollToEnd(wxCommandEvent& /*event*/)
{
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    // The range counts the whole page in scroll units, which is past the last possible start, and
    // Scroll limits it: with 100 units and 20 visible, asking for 100 ends at 80. The horizontal
    // position stays.
    Scroll(x, GetScrollRange(wxVERTICAL));
}

void CHtmlWindow::OnSetCursor(wxSetCursorEvent& event)
{
    event.SetCursor(wxCursor(wxCURSOR_ARROW));
}

void CHtmlWindow::OnChar(wxKeyEvent& event)
{
    // Starting at the host's event handler, not at the window itself, gives handlers pushed onto
    // the host the first look at the key.
    if (wxWindow* host = GetParent())
        host->GetEventHandler()->ProcessEvent(event);
}
