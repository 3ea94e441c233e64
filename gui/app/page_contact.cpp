// The contacts page.
#include "app/page_contact.h"

#include <wx/event.h>

#include "app/page_active.h"
#include "app/phone.h"
#include "app/phone_win.h"
#include "dialogs/message_box.h"
#include "dialogs/message_dlg.h"
#include "foundation/tag_map.h"
#include "skin/element_functions.h"
#include "skin/element_ref.h"
#include "skin/host_trees.h"
#include "skin/phone_number_menu.h"
#include "skin/skinned_dlg.h"
#include "skin/window.h"

namespace {

constexpr const char* kContactNormal = "Contact.Normal";
constexpr const char* kContactActive = "Contact.Active";
constexpr const char* kErrorNormal = "Account.Error.Normal";
constexpr const char* kErrorActive = "Account.Error.Active";

// The element that raised the command, while it is still part of the page or of one of its rows.
CWindow* Source(wxCommandEvent& event)
{
    return TElement<CWindow>(event).Get();
}

}  // namespace

CPageContact::CPageContact(CWindow* skin, wxWindow* parent, CPhone* model, bool showAccountErrors)
    : CPagePhone(skin, parent),
      m_model(model),
      m_list(skin, "Contact.List", "Contact.Drag"),
      m_showAccountErrors(showAccountErrors)
{
    BindListPageEvents(&m_list);
    Bind(wxEVT_BUTTON, &CPageContact::OnRowMenu, this, kCommandActiveMenu);
    Bind(wxEVT_BUTTON, &CPageContact::OnCall, this, kCommandActiveCall);
    Bind(wxEVT_BUTTON, &CPageContact::OnCall, this, kCommandActiveVideo);
    Bind(wxEVT_BUTTON, &CPageContact::OnManualAuto, this, kCommandManualAuto);
    Bind(wxEVT_BUTTON, &CPageContact::OnFax, this, kCommandActiveFax);
    Bind(wxEVT_BUTTON, &CPageContact::OnClose, this, kCommandRowClose);
    Bind(wxEVT_BUTTON, &CPageContact::OnDelete, this, kCommandRowDelete);
    Bind(wxEVT_BUTTON, &CPageContact::OnBlock, this, kCommandContactBlock);
    Bind(wxEVT_BUTTON, &CPageContact::OnBlock, this, kCommandContactUnblock);
    if (m_model) {
        CContacts& contacts = m_model->GetContacts();
        Fill(*m_model, wxString(), contacts.GetCount() > 0 ? contacts.Item(0) : nullptr);
    }
}

void CPageContact::Fill(CPhone& model, const wxString& filter, CPerson* select)
{
    CContacts& contacts = model.GetContacts();
    contacts.Resort();
    CPerson* active = GetActiveContact();
    // The rows, and with them every element the last menu was opened from, are rebuilt.
    m_menuAnchor = nullptr;
    m_list.Fill(contacts, filter, kContactNormal, kContactActive);
    if (m_showAccountErrors) {
        COptions& options = model.GetOptions();
        CContactList::AddAccountErrors(m_list, options.specialAccount, options.accounts, kErrorNormal, kErrorActive);
    }
    Refresh(false);
    // The list keeps its active index through a refill, though the row there is
    // a new one that was never highlighted: forget it before highlighting again.
    if (int64_t stale = m_list.GetSelection(true); stale >= 0)
        m_list.SetActive(stale, false);
    // Entries are found by their contact: a contact no longer listed selects nothing.
    if (active)
        m_list.SelectEntry(active, true);
    else if (select)
        m_list.SelectEntry(select, false);
    m_list.Refresh(this, false);
}

CPerson* CPageContact::ContactAt(int64_t index) const
{
    CSelect* list = m_list.GetList();
    if (!list || index < 0 || static_cast<uint64_t>(index) >= list->GetCount())
        return nullptr;
    // Error rows carry an account, not a person.
    auto* row = dynamic_cast<CEntryContact*>(list->GetEntry(static_cast<size_t>(index)));
    return row ? row->GetPerson() : nullptr;
}

CPerson* CPageContact::GetActiveContact() const
{
    int64_t index = m_list.GetSelection(true);
    CSelect* list = m_list.GetList();
    // Only a row that shows its highlighted look counts.
    if (!list || index < 0 || !list->GetEntry(static_cast<size_t>(index))->IsActiveLook())
        return nullptr;
    return ContactAt(index);
}

CPerson* CPageContact::GetSelectedContact() const
{
    return ContactAt(m_list.GetSelection(false));
}

void CPageContact::OnRowMenu(wxCommandEvent& event)
{
    CWindow* button = Source(event);
    CPerson* contact = GetSelectedContact();
    if (!button || !contact)
        return;
    bool blocked = m_model && m_model->IsBlocked(contact);
    if (CWindow* block = button->FindChild("Active.Block"))
        block->Enable(!blocked);
    if (CWindow* unblock = button->FindChild("Active.UnBlock"))
        unblock->Enable(blocked);
    m_menuAnchor = button;
    PopupMenuBelow(button);
}

void CPageContact::CallSelected(wxCommandEvent& event)
{
    CPerson* contact = GetSelectedContact();
    CPhoneWin* window = GetPhoneWin();
    if (!contact || !window)
        return;
    // A menu choice carries no element: the numbers open where the menu did.
    CWindow* anchor = Source(event);
    if (!anchor)
        anchor = FindLiveElement(this, m_menuAnchor);
    PersonNumbers numbers{contact->GetPhone(), contact->GetWorkPhone(), contact->GetHomePhone(),
                          contact->GetCellPhone()};
    wxString number = ShowPhoneNumberMenu(this, anchor, numbers);
    if (!number.empty())
        window->Dial(contact, number, wxString(), false);
}

void CPageContact::OnCall(wxCommandEvent& event)
{
    CallSelected(event);
}

void CPageContact::OnManualAuto(wxCommandEvent& event)
{
    // During a call the button is the main window's own.
    if (m_model && m_model->GetCurrentCallMember()) {
        event.Skip();
        return;
    }
    CallSelected(event);
}

void CPageContact::OnFax(wxCommandEvent& /*event*/)
{
    CPerson* contact = GetSelectedContact();
    CPhoneWin* window = GetPhoneWin();
    if (!contact || !window)
        return;
    window->SendFax(contact->GetFaxNumber().empty() ? contact->GetPhone() : contact->GetFaxNumber());
}

void CPageContact::OnClose(wxCommandEvent& /*event*/)
{
    int64_t selected = m_list.GetSelection(false);
    if (selected < 0)
        return;
    m_list.SetActive(selected, false);
    m_list.Refresh(this, false);
}

void CPageContact::OnDelete(wxCommandEvent& /*event*/)
{
    // The window asks first and refills the page.
    CPerson* contact = GetSelectedContact();
    if (CPhoneWin* window = GetPhoneWin(); contact && window)
        window->DeleteContact(contact, false);
}

void CPageContact::OnBlock(wxCommandEvent& event)
{
    CPerson* contact = GetSelectedContact();
    CPhoneWin* window = GetPhoneWin();
    if (!contact || !window)
        return;
    const bool block = event.GetId() == kCommandContactBlock;
    SetTag("{phone}", contact->GetDisplayName());
    int answer = MessageBoxByKeys(this, block ? "prompt_block_contact" : "prompt_unblock_contact", "caption.notice",
                                  kMessageYesNo);
    // The list may have been reloaded while the question was open.
    if (answer == kCommandYes && m_model && m_model->IsContact(contact))
        window->SetBlocked(contact, block);
}
