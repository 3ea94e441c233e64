// The main window's operations on the user's data: contacts, history, the
// accounts, the account service's sign-in reply, the presence status with the
// tray icon, and the profile picture.
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include <memory>

#include "app/call.h"
#include "app/page_contact.h"
#include "app/page_history.h"
#include "app/page_sign_up.h"
#include "app/phone.h"
#include "app/phone_win.h"
#include "app/presence_states.h"
#include "app/tray_icon.h"
#include "dialogs/message_dlg.h"
#include "foundation/debug_log.h"
#include "foundation/folders.h"
#include "foundation/property_bag.h"
#include "foundation/tag_map.h"
#include "skin/element_functions.h"
#include "skin/file_dialogs.h"
#include "skin/skin.h"
#include "skin/skin_pictures.h"
#include "skin/skinned_dlg.h"
#include "web/sign_up_thread.h"

namespace {

// The status menu's commands, offline to be right back in state order.
constexpr int kCommandStatusFirst = 1018;
// OnStatusMenu turns an id into a state by subtracting the first one, so the eight commands from
// 1018 to 1025 must stay without gaps and in the order of the ContactState values.
constexpr int kCommandStatusLast = 1025;
constexpr int kCommandStatusCombo = 1048;
constexpr int kCommandAccountComboFirst = 1051;
constexpr int kCommandAccountComboLast = 1052;
constexpr int kCommandSelectAvatar = 1152;
constexpr int kCommandRegister = 1173;
constexpr int kCommandUnregister = 1174;
constexpr int kCommandRegisterAll = 1219;
constexpr int kCommandUnregisterAll = 1220;

// The tray pictures of the service account's connection.
constexpr const char* kTrayDisconnected = "Icon.Tray.Disconnected.png";
constexpr const char* kTrayConnecting = "Icon.Tray.Connecting.png";
// The profile picture's element and the picture shown without a readable file.
constexpr const char* kProfileAvatar = "Profile.Avatar";
constexpr const char* kDefaultAvatar = "Contact.Default.Active.png";

// The reply element an event carries; the receiver owns it, and an event of
// another sender carries none.
std::unique_ptr<wxXmlNode> TakeReplyElement(wxCommandEvent& event)
{
    auto* element = static_cast<wxXmlNode*>(event.GetClientData());
    // Clearing the pointer makes the returned owner the only one, so reading the same event again
    // yields null and not an element about to be deleted.
    event.SetClientData(nullptr);
    return std::unique_ptr<wxXmlNode>(element);
}

// Has to run before a prompt is shown, so that the message text can name the person concerned.
void SetPersonTags(const CPerson& person)
{
    SetTag("{name}", person.GetDisplayName());
    SetTag("{phone}", person.GetPhone());
}

}  // namespace

// Only online is refined; any other choice is shown as it is, even during a call. A call outranks
// the automatic absence: online with both true gives on the phone, not away.
ContactState ShownPresenceState(ContactState chosen, bool inCall, bool autoAway)
{
    if (chosen != kStateOnline)
        return chosen;
    if (inCall)
        return kStateOnThePhone;
    return autoAway ? kStateAway : kStateOnline;
}

// The presence counts only once the service account is registered. Any state other than registered
// or unregistered is shown as connecting.
wxString TrayIconNameFor(long serviceAccountState, ContactState shown)
{
    switch (serviceAccountState) {
    case kAccountUnregistered:
        return kTrayDisconnected;
    case kAccountRegistered:
        return GetTrayIconName(shown);
    default:
        return kTrayConnecting;
    }
}

// Each row covers an inclusive range of ids, and a single command repeats its id. All are bound as
// button events, so a command sent by code, such as a service reply, must be posted as that type
// to arrive here.
void CPhoneWin::BindOperations()
{
    struct Row {
        int first;
        int last;
        void (CPhoneWin::*handler)(wxCommandEvent&);
    };
    static const Row rows[] = {
        {kCommandSignIn, kCommandSignIn, &CPhoneWin::OnSignIn},
        {1003, 1003, &CPhoneWin::OnSignOut},
        {kCommandStatusFirst, kCommandStatusLast, &CPhoneWin::OnStatusMenu},
        {kCommandStatusCombo, kCommandStatusCombo, &CPhoneWin::OnStatusCombo},
        {kCommandAccountComboFirst, kCommandAccountComboLast, &CPhoneWin::OnAccountCombo},
        {1098, 1098, &CPhoneWin::OnSignInPageDone},
        {1100, 1100, &CPhoneWin::OnSignUpAbort},
        {kCommandSignInFailed, kCommandSignInFailed, &CPhoneWin::OnSignUpFailed},
        {kCommandSignedIn, kCommandSignedIn, &CPhoneWin::OnSignInSucceeded},
        {kCommandServiceAccount, kCommandServiceAccount, &CPhoneWin::OnAccountReceived},
        {kCommandServiceLists, kCommandServiceLists, &CPhoneWin::OnServicesReceived},
        {kCommandServiceCountries, kCommandServiceCountries, &CPhoneWin::OnCountriesReceived},
        {kCommandSelectAvatar, kCommandSelectAvatar, &CPhoneWin::OnSelectAvatar},
        {kCommandRegister, kCommandRegister, &CPhoneWin::OnRegister},
        {kCommandUnregister, kCommandUnregister, &CPhoneWin::OnUnregister},
        {kCommandRegisterAll, kCommandRegisterAll, &CPhoneWin::OnRegisterAll},
        {kCommandUnregisterAll, kCommandUnregisterAll, &CPhoneWin::OnUnregisterAll},
    };
    for (const Row& row : rows)
        Bind(wxEVT_BUTTON, row.handler, this, row.first, row.last);
}

// Contacts.

void CPhoneWin::AddContact(CPerson* person, bool forced)
{
    // The person is handed over here: it is either added to the model or, if the user declines the
    // replacement, retired. A caller must not use the pointer afterwards without knowing which
    // happened.
    if (!person)
        return;
    SetPersonTags(*person);
    // Only a saved contact is replaced: an unsaved person with the number may be a call's party.
    CPerson* existing = m_model->FindContactByNumber(person->GetPhone(), true);
    // The person itself is found when it is already in the list. Treated as a contact to replace,
    // it would be retired right after being added.
    if (existing == person || !m_model->IsSavedContact(existing))
        existing = nullptr;
    // The cast is unchecked, so the person passed in must be a CContact.
    static_cast<CContact*>(person)->AnswerSubscription(m_model->GetOptions().profile.GetState());
    CPerson* select = person;
    if (existing) {
        if (!forced && ShowMessageTitled("prompt_replace_contact", kMessageYesNo) != kCommandYes) {
            // The person may already be in the list, so it is taken out before being retired. It
            // may be deleted then, which is why nothing is selected afterwards.
            m_model->RemoveContact(person);
            RetirePerson(person);
            select = nullptr;
        } else {
            // The old contact leaves the model before the new one enters, and is retired only
            // after everything is saved, when the list no longer refers to it.
            m_model->RemoveContact(existing);
            m_model->AddContact(person);
            m_model->LoadSaveContacts(true, false);
            SaveContact(person);
            RetirePerson(existing);
        }
    } else {
        m_model->AddContact(person);
        m_model->LoadSaveContacts(true, false);
        // Null makes SaveContact upload the whole list rather than update a single contact.
        SaveContact(nullptr);
    }
    RefillContactPage(select);
}

// Any answer but yes keeps the contact; forced skips the question. After a deletion the caller's
// pointer may be dangling.
void CPhoneWin::DeleteContact(CPerson* person, bool forced)
{
    if (!person)
        return;
    SetPersonTags(*person);
    if (!forced && ShowMessageTitled("prompt_delete_contact", kMessageYesNo) != kCommandYes)
        return;
    COptions& options = m_model->GetOptions();
    // The remote lists come first because they need the person's data, which may be gone after
    // RetirePerson.
    options.specialAccount.RemoveContact(*person);
    options.contactServers.RemoveContact(*person);
    m_model->RemoveContact(person);
    RetirePerson(person);
    m_model->LoadSaveContacts(true, false);
    RefillContactPage(nullptr);
}

// The caller must have removed the person from the contact list first, or a delete here would
// leave a dangling pointer in it.
void CPhoneWin::RetirePerson(CPerson* person)
{
    // A call keeps its party for its whole life: while one does, the person
    // stays as an unsaved one and goes with the model.
    bool inCall = m_model->GetCurrentCallMember() && m_model->GetCurrentCallMember()->GetContact() == person;
    for (size_t i = 0; i < m_model->GetLineCount() && !inCall; ++i)
        inCall = m_model->GetLineCall(i) && m_model->GetLineCall(i)->GetContact() == person;
    // Together with the current call and the lines, these lists are all the places searched for
    // the party. A new place that keeps calls must be added here, or its party would be deleted
    // while the call still uses it.
    for (const CCallList* list : {&m_model->GetWaitingCalls(), &m_model->GetHeldCalls(), &m_model->GetFaxCalls()})
        for (size_t i = 0; i < list->GetCount() && !inCall; ++i)
            inCall = list->Item(i)->GetContact() == person;
    if (inCall)
        m_model->GetUnsavedPersons().Add(static_cast<CContact*>(person));
    else
        delete person;
}

// A person means an update of that contact, null an upload of the whole list. The service account
// takes part only if the persistKavrin setting is on; the contact servers are always told, and the
// local list is written last.
void CPhoneWin::SaveContact(CPerson* person)
{
    COptions& options = m_model->GetOptions();
    CContacts& contacts = m_model->GetContacts();
    if (options.contactServers.persistKavrin.Get()) {
        if (person)
            options.specialAccount.UpdateContact(*person);
        else
            options.specialAccount.UploadContacts(contacts);
    }
    if (person)
        options.contactServers.UpdateContact(*person);
    else
        options.contactServers.UploadContacts(contacts);
    m_model->LoadSaveContacts(true, false);
}

void CPhoneWin::UpdateContact(CPerson* person)
{
    if (!person)
        return;
    // For a contact changed in place: nothing is retired on this path, so the pointer stays valid
    // and can be selected in the refilled page.
    SaveContact(person);
    m_model->BindContactAccount(person);
    RefillContactPage(person);
}

void CPhoneWin::SetBlocked(CPerson* person, bool blocked)
{
    if (!person)
        return;
    // The model changes first, because both the saved and the uploaded rules are read from it.
    m_model->SetBlocked(person, blocked);
    // Kept at once, like every setting a command changes.
    m_model->LoadSavePrivacy(true, false);
    m_model->GetOptions().specialAccount.UploadPrivacyRules(m_model->GetPrivacyRules());
}

// Fills the page without the typed filter, so a contact just added or changed appears even if it
// does not match that text. A null select asks for no selection.
void CPhoneWin::RefillContactPage(CPerson* select)
{
    if (m_pageContact)
        m_pageContact->Fill(*m_model, wxString(), select);
}

void CPhoneWin::RefillHistoryPage()
{
    if (m_pageHistory)
        m_pageHistory->Fill(m_model->GetHistories(), wxString());
}

// History.

void CPhoneWin::AddHistory(CHistory* record)
{
    if (!record)
        return;
    m_model->AddHistory(record);
    RefillHistoryPage();
}

void CPhoneWin::DeleteHistory(CHistory* record)
{
    if (!record)
        return;
    // Only a record of the list is taken out (and then deleted); any other is left to its owner.
    CHistories& history = m_model->GetHistories();
    for (size_t i = 0; i < history.GetCount(); ++i) {
        if (history.Item(i) == record) {
            // The record leaves the list before it is deleted, and the loop must end here, since
            // the removal shifts the entries it is walking through.
            m_model->RemoveHistory(record);
            delete record;
            break;
        }
    }
    RefillHistoryPage();
}

// Accounts.

void CPhoneWin::OnRegister(wxCommandEvent& /*event*/)
{
    // Acts only on the account the profile names as default; if there is no such account, the
    // command does nothing.
    if (CAccount* account = m_model->FindAccount(m_model->GetOptions().profile.GetAccount(), false))
        account->Register();
}

void CPhoneWin::OnUnregister(wxCommandEvent& /*event*/)
{
    if (CAccount* account = m_model->FindAccount(m_model->GetOptions().profile.GetAccount(), false))
        account->Unregister();
}

void CPhoneWin::OnRegisterAll(wxCommandEvent& event)
{
    COptions& options = m_model->GetOptions();
    // The service account is not part of the accounts list, so it needs a call of its own here and
    // in OnUnregisterAll.
    options.accounts.ApplyAll(false);
    options.specialAccount.Register();
    Log(event.GetString(), kLogDetail);
}

void CPhoneWin::OnUnregisterAll(wxCommandEvent& event)
{
    COptions& options = m_model->GetOptions();
    options.accounts.UnregisterAll();
    options.specialAccount.Unregister();
    Log(event.GetString(), kLogDetail);
}

void CPhoneWin::SetDefaultAccount(const wxString& name)
{
    COptions& options = m_model->GetOptions();
    // The list is refilled around the old default, so the new name can be selected only after
    // this.
    m_accountCombo.Fill(options.accounts, options.profile.GetAccount(), false);
    m_accountCombo.Select(name);
    options.profile.account = name;
    if (CWindow* text = m_accountCombo.GetTextElement())
        text->Refresh(this, false);
    m_model->SaveConfig();
}

void CPhoneWin::OnAccountCombo(wxCommandEvent& /*event*/)
{
    // The value is read straight after the popup, which relies on ShowPopup returning only when
    // the choice has been made.
    m_accountCombo.ShowPopup(this);
    SetDefaultAccount(m_accountCombo.GetValue(false));
}

// The sign-in reply.

void CPhoneWin::OnAccountReceived(wxCommandEvent& event)
{
    std::unique_ptr<wxXmlNode> element = TakeReplyElement(event);
    if (!element)
        return;
    COptions& options = m_model->GetOptions();
    CSpecialAcc& account = options.specialAccount;
    CPropertyNode bag(element.get());
    // With false, Exchange reads the reply into the account. The profile's phone and password are
    // copied from the account, so they must come after it.
    account.Exchange(bag, false);
    options.profile.phone = account.GetUserName();
    options.profile.password = account.GetPassword();
    // Only an event with the number 0 registers at once; with any other number the data is just
    // stored.
    if (event.GetInt() == 0)
        account.Register();
}

void CPhoneWin::OnServicesReceived(wxCommandEvent& event)
{
    std::unique_ptr<wxXmlNode> element = TakeReplyElement(event);
    if (!element)
        return;
    CProfile& profile = m_model->GetOptions().profile;
    CPropertyNode bag(element.get());
    // The service sends its secrets as they are; the settings file keeps them encrypted.
    profile.mails.ExchangeChildWithSecrets(bag, "mails", false, true);
    profile.socialNetworks.ExchangeChildWithSecrets(bag, "social_networks", false, true);
    profile.instantMessengers.ExchangeChildWithSecrets(bag, "instant_messangers", false, true);
    m_model->SaveConfig();
}

void CPhoneWin::OnCountriesReceived(wxCommandEvent& event)
{
    std::unique_ptr<wxXmlNode> element = TakeReplyElement(event);
    if (!element)
        return;
    CCountries& countries = m_model->GetCountries();
    // Cleared only once a reply is at hand, so an event without one keeps the countries already
    // loaded.
    countries.Clear();
    CPropertyNode bag(element.get());
    countries.Exchange(bag, false);
}

// Presence.

void CPhoneWin::OnStatusMenu(wxCommandEvent& event)
{
    // Command 1020, for example, gives 1020 - 1018 = 2, the state with the value 2.
    SetStatus(static_cast<ContactState>(event.GetId() - kCommandStatusFirst), false);
}

void CPhoneWin::OnStatusCombo(wxCommandEvent& /*event*/)
{
    m_statusCombo.ShowPopup(this);
    SetStatus(GetPresenceState(m_statusCombo.GetValue(false)), false);
}

// Applies the chosen state again so that a call or the automatic absence can change what is shown.
// The choice itself stays the same, so nothing is saved.
void CPhoneWin::RefreshStatus(bool force)
{
    SetStatus(m_model->GetOptions().profile.GetState(), force);
}

// Works with two states: the chosen one, kept in the profile, and the shown one, derived from it
// and sent to the accounts and contacts. A state that comes only from a call or an absence is
// therefore not written to the settings.
void CPhoneWin::SetStatus(ContactState state, bool forced)
{
    COptions& options = m_model->GetOptions();
    CProfile& profile = options.profile;
    // Taken before SetPresence overwrites it, because the tests below need the state being left.
    const ContactState old = profile.GetState();
    if (state != old) {
        profile.SetPresence(state);
        m_model->SaveConfig();
    }
    const ContactState shown = ShownPresenceState(state, m_model->GetCurrentCallMember() != nullptr, m_autoAway);
    // Compares with the chosen state, not with what was last shown. When a call starts while
    // online, on the phone differs from online and is published; when it ends, both are online
    // again, so the caller must pass forced to have that published.
    if (!forced && shown == old)
        return;
    m_statusCombo.SetText(GetPresenceStateText(shown));
    // Offline is shown only if it was chosen. Registration changes only when entering or leaving
    // it: a step from online to away publishes the new state but does not register the accounts
    // again.
    if (shown == kStateOffline) {
        m_model->GetContacts().ResetPresenceAll();
        options.accounts.UnregisterAll();
        options.specialAccount.Unregister();
    } else if (old == kStateOffline) {
        options.accounts.ApplyAll(false);
        options.specialAccount.Register();
    }
    options.specialAccount.PublishStatus(shown);
    options.accounts.PublishStatusAll(shown);
    m_model->GetContacts().AnswerSubscriptionAll(shown);
    UpdateTrayState(shown);
    Refresh(false);
}

void CPhoneWin::UpdateTrayState(ContactState shown)
{
    wxString name = TrayIconNameFor(m_model->GetOptions().specialAccount.GetState(), shown);
    wxIcon icon = LoadSkinIcon(CSkin::GetCurrent(), name);
    // A picture the skin lacks leaves the icon as it was.
    if (!icon.IsOk())
        return;
    // The name is kept only when the tray took the icon, so m_trayIconName matches the last
    // picture really set.
    if (UpdateTrayIcon(this, icon))
        m_trayIconName = name;
}

// The profile picture.

void CPhoneWin::OnSelectAvatar(wxCommandEvent& /*event*/)
{
    if (IsClosing())
        return;
    wxString path;
    {
        // The scope covers just the dialog and has ended before the path is used.
        ModalScope scope(*this);
        path = SelectImageFile(this, "caption_select_avatar", GetExecutableFolderPath(CPhone::kAvatarFolder));
    }
    // An empty path means nothing was picked. The closing test is repeated because the window can
    // begin to close while the dialog is open.
    if (path.empty() || IsClosing())
        return;
    m_model->GetOptions().profile.avatar = path;
    m_model->SaveConfig();
    RefreshAvatars();
}

void CPhoneWin::RefreshAvatars()
{
    // A file that is no picture shows the default picture, as a missing one does.
    wxString path = m_model->GetOptions().profile.avatar.Get();
    {
        // Testing an unreadable file could make wxWidgets report an error to the user; the
        // messages are held back for this block only.
        wxLogNull quiet;
        // Only the local copy is cleared. The setting keeps its path, so the picture returns once
        // the file is readable again.
        if (!path.empty() && (!wxFileExists(path) || !wxImage::CanRead(path)))
            path.clear();
    }
    LoadNamedElementPicture(this, GetSkin(), kProfileAvatar, path, kDefaultAvatar);
}
