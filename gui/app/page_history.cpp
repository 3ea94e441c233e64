// The history page.
#include "app/page_history.h"

#include <wx/event.h>

#include "app/page_active.h"
#include "app/page_contact.h"
#include "app/phone.h"
#include "app/phone_win.h"
#include "dialogs/message_box.h"
#include "dialogs/message_dlg.h"
#include "foundation/histories.h"
#include "foundation/history.h"
#include "skin/element_functions.h"
#include "skin/element_ref.h"
#include "skin/skinned_dlg.h"
#include "skin/window.h"

// Lists the call records and turns the commands of a row's buttons into work for the main window.
// The handlers keep no record of their own: each asks m_list for the selected row when its command
// arrives, and does nothing when no row is selected. Dialing, faxing and deleting are handed to
// the CPhoneWin, while folding a row and refilling the list stay here. A null history leaves the
// list unfilled until Fill is called.
CPageHistory::CPageHistory(CWindow* skin, wxWindow* parent, CHistories* history)
    : CPagePhone(skin, parent), m_list(skin, "History.List", "History.Drag")
{
    BindListPageEvents(&m_list);
    Bind(wxEVT_BUTTON, &CPageHistory::OnRowMenu, this, kCommandActiveMenu);
    Bind(wxEVT_BUTTON, &CPageHistory::OnCall, this, kCommandActiveCall);
    Bind(wxEVT_BUTTON, &CPageHistory::OnCall, this, kCommandActiveVideo);
    Bind(wxEVT_BUTTON, &CPageHistory::OnFax, this, kCommandActiveFax);
    Bind(wxEVT_BUTTON, &CPageHistory::OnClose, this, kCommandRowClose);
    Bind(wxEVT_BUTTON, &CPageHistory::OnDelete, this, kCommandRowDelete);
    if (history)
        Fill(*history, wxString());
}

void CPageHistory::Fill(CHistories& history, const wxString& filter)
{
    m_list.Fill(history, filter);
    m_list.Refresh(this, false);
    Refresh(false);
}

CHistory* CPageHistory::GetSelectedRecord() const
{
    // The list hands back untyped row data, so the cast holds only while its rows carry CHistory
    // records. Callers test the result for null.
    return static_cast<CHistory*>(m_list.GetSelectedData(false));
}

void CPageHistory::OnRowMenu(wxCommandEvent& event)
{
    CWindow* button = TElement<CWindow>(event).Get();
    if (!button || !GetSelectedRecord())
        return;
    PopupMenuBelow(button);
}

void CPageHistory::OnCall(wxCommandEvent& event)
{
    CHistory* record = GetSelectedRecord();
    CPhone* phone = GetPhone();
    CPhoneWin* window = GetPhoneWin();
    if (!record || !phone || !window)
        return;
    // A number no contact has gets an unsaved person, so the call has someone to show.
    CPerson* person = phone->FindContact(record->number, record->account, false);
    // One handler serves both call commands, and the id alone tells them apart:
    // kCommandActiveVideo makes the last argument true, kCommandActiveCall makes it false.
    window->Dial(person, record->number, wxString(), event.GetId() == kCommandActiveVideo);
}

void CPageHistory::OnFax(wxCommandEvent& /*event*/)
{
    CHistory* record = GetSelectedRecord();
    if (CPhoneWin* window = GetPhoneWin(); record && window)
        window->SendFax(record->number);
}

void CPageHistory::OnClose(wxCommandEvent& /*event*/)
{
    // A negative index means that no row is selected; 0 is a valid row.
    int64_t selected = m_list.GetSelection(false);
    if (selected < 0)
        return;
    // Changes the row's state in the list; the record stays in the history.
    m_list.SetActive(selected, false);
    m_list.Refresh(this, false);
}

void CPageHistory::OnDelete(wxCommandEvent& /*event*/)
{
    CHistory* record = GetSelectedRecord();
    CPhoneWin* window = GetPhoneWin();
    if (!record || !window)
        return;
    // The window takes the record out, rewrites History.txt and refills the page.
    if (MessageBoxTitled(window, "prompt_delete_history", kMessageYesNo) == kCommandYes)
        window->DeleteHistory(record);
}
