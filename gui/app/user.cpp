// The handler of one engine account.
#include "app/user.h"

#include "app/call.h"
#include "app/phone.h"
#include "app/phone_window.h"
#include "foundation/localisation.h"
#include "foundation/tag_map.h"
#include "foundation/utf8.h"
#include "bindings/peer.h"

namespace {

// One prompt at a time: a request arriving while it is open is not asked about.
bool g_promptOpen = false;

IPhoneWindow* Window()
{
    CPhone* phone = GetPhone();
    return phone ? phone->GetWindow() : nullptr;
}

wxString Lowered(const char* text)
{
    return FromUtf8(text ? text : "").Lower();
}

}  // namespace

wxString CUser::AccountText() const
{
    wxString server;
    if (m_account.GetTech() == kAccountSip)
        server = m_account.GetContext();
    else if (m_account.GetTech() == kAccountIax)
        server = m_account.GetHost();
    return m_account.GetUserName() + "@" + server;
}

void CUser::SetRegistrationError(long code)
{
    m_account.SetRegistrationError(code);
    if (IPhoneWindow* window = Window())
        window->RefreshContacts();
}

void CUser::OnRegistered(const char* text, int newMessages, int oldMessages)
{
    SetRegistrationError(0);
    m_account.SetState(kAccountRegistered);
    m_account.SubscribeContacts();
    if (CPhone* phone = GetPhone())
        m_account.PublishStatus(phone->GetOptions().profile.GetState());
    if (IPhoneWindow* window = Window())
        window->UpdatePages();
    LogFormat(kLogAlways, "Account '%s' registered (%s), new voice messages: %d, old voice messages: %d.",
              text ? text : "", m_account.GetTech() == kAccountIax ? "IAX" : "SIP", newMessages < 0 ? 0 : newMessages,
              oldMessages < 0 ? 0 : oldMessages);
}

void CUser::OnRetry(int registering, int seconds)
{
    if (registering)
        m_account.SetRetrySeconds(seconds);
}

void CUser::OnUnregistered()
{
    SetRegistrationError(0);
    m_account.SetState(kAccountUnregistered);
    if (IPhoneWindow* window = Window())
        window->UpdatePages();
    LogFormat(kLogAlways, "Account '%s' unregistered.", ToUtf8(AccountText()).c_str());
}

void CUser::OnRegistrationFailed(int registering, int code)
{
    m_account.SetState(kAccountUnregistered);
    SetRegistrationError(code);
    if (IPhoneWindow* window = Window())
        window->UpdatePages();
    LogFormat(kLogAlways, "%s account '%s' failed, code: %d (%s).", registering ? "Registering" : "Unregistering",
              ToUtf8(AccountText()).c_str(), code, ToUtf8(GetCauseText(code, false)).c_str());
}

void CUser::OnMessageWaiting(bool waiting, int newCount, int oldCount, int /*urgentNew*/, int /*urgentOld*/,
                             const char* text)
{
    if (waiting && (newCount != m_newMessages || oldCount != m_oldMessages)) {
        auto* record = new CHistory;
        record->event = kHistoryVoicemail;
        record->account = m_account.GetName();
        record->name = m_account.GetName();
        wxString number = text ? FromUtf8(text) : wxString();
        record->number = number.empty() ? m_account.GetVoicemailCheckExtension() : number;
        if (IPhoneWindow* window = Window())
            window->AddHistory(record);
        else if (CPhone* phone = GetPhone())
            phone->AddHistory(record);
        else
            delete record;
    }
    m_newMessages = newCount;
    m_oldMessages = oldCount;
}

void CUser::OnIncomingCall(ICallControl* control, const char* party, const char* user, const char* uri,
                           const char* calledUser, int value)
{
    CPhone* phone = GetPhone();
    if (!phone) {
        if (control)
            control->Release();
        return;
    }
    wxString number = FromUtf8(user ? user : "");
    CPerson* contact = phone->FindContact(number, m_account.GetName(), true);
    if (!contact) {
        contact = phone->FindContact(number, m_account.GetName(), false);
        if (contact)
            static_cast<CContact*>(contact)->display = FromUtf8(party ? party : "");
    }
    auto* call = new CCall(&m_account, contact, control, number, FromUtf8(party ? party : ""),
                           FromUtf8(uri ? uri : ""), FromUtf8(calledUser ? calledUser : ""));
    IPhoneWindow* window = phone->GetWindow();
    if (phone->IsBlocked(contact)) {
        if (window) {
            window->OnCallEnded(call);
        } else {
            phone->RemoveCall(call);
            delete call;
        }
        return;
    }
    phone->AddLineCall(call);
    if (window)
        window->ShowIncomingCall(call, value);
}

void CUser::OnMessage(const char* fromAddress, const char* fromName, const char* contentType, int length,
                      const char* body)
{
    CPhone* phone = GetPhone();
    if (!phone)
        return;
    CPerson* person = GetContactForRequest(Lowered(fromAddress), m_account.GetName(), "prompt_chat_contact");
    if (!person) {
        Log("Chat message from user not in our contact list - rejected", kLogDetail);
        return;
    }
    if (phone->IsBlocked(person)) {
        Log("Chat message from ignored user - rejected", kLogDetail);
        return;
    }
    auto* contact = static_cast<CContact*>(person);
    if (!contact->GetPeer())
        contact->Subscribe(&m_account);
    if (CPeer* peer = contact->GetPeer())
        peer->OnMessage(fromAddress, fromName, contentType, length, body);
}

void CUser::OnSubscriptionRequest(ISubsControl* control, const char* /*a*/, const char* subscriber,
                                  const char* /*c*/)
{
    CPhone* phone = GetPhone();
    wxString address = Lowered(subscriber);
    CPerson* person = phone ? GetContactForRequest(address, m_account.GetName(), "prompt_add_contact") : nullptr;
    if (!person) {
        if (control) {
            control->Reject(0, "Contact not in list");
            control->Release();
        }
        Log("Subscription request from blocked contact - rejected", kLogAlways);
        return;
    }
    if (phone->GetPrivacyRules().IsInvisible(address)) {
        if (control) {
            control->Reject(0, "Invisible to this contact");
            control->Release();
        }
        return;
    }
    auto* contact = static_cast<CContact*>(person);
    if (control && !contact->GetSubscription()) {
        contact->SetSubscription(control);
        contact->AnswerSubscription(phone->GetOptions().profile.GetState());
    } else if (control) {
        control->Release();
    }
}

void CUser::OnSubscriptionTerminated(ISubsControl* control, const char* /*text*/)
{
    CPhone* phone = GetPhone();
    if (!phone || !control)
        return;
    CContacts& contacts = phone->GetContacts();
    for (size_t i = 0; i < contacts.GetCount(); ++i) {
        CContact* contact = contacts.Item(i);
        if (contact->GetSubscription() == control) {
            contact->DropSubscription();
            contact->ResetPresence();
        }
    }
}

bool CUser::PromptAddContact(const wxString& address, const wxString& accountName, const wxString& messageKey)
{
    CPhone* phone = GetPhone();
    if (!phone)
        return false;
    CPrivacyRules& rules = phone->GetPrivacyRules();
    if (rules.HasRule(address))
        return true;
    IPhoneWindow* window = phone->GetWindow();
    if (g_promptOpen || !window) {
        rules.SetRule(address, false, true);
        return false;
    }
    rules.SetRule(address, false, false);
    SetTag("{phone}", address);
    SetTag("{account}", accountName);
    g_promptOpen = true;
    ContactPrompt answer = window->PromptAddContact(messageKey);
    g_promptOpen = false;
    if (answer == ContactPrompt::kNoPrompt) {
        rules.SetRule(address, false, true);
        return false;
    }
    bool accepted = answer == ContactPrompt::kAccepted || answer == ContactPrompt::kAcceptedAndAdd;
    CPerson* added = nullptr;
    if (answer == ContactPrompt::kAcceptedAndAdd) {
        added = phone->FindContact(address, accountName, false);
        static_cast<CContact*>(added)->account = accountName;
        phone->AddContact(added);
        window->FillContactPage();
    }
    rules.SetRule(address, false, !accepted);
    if (added)
        window->SaveContact(added);
    if (phone->GetOptions().specialAccount.IsConfigured()) {
        CSpecialAcc& service = phone->GetOptions().specialAccount;
        UploadPrivacyRules(rules, service.xcapPresence, service.GetUserName(), service.GetPassword());
    }
    return accepted;
}

CPerson* CUser::GetContactForRequest(const wxString& address, const wxString& accountName,
                                     const wxString& messageKey)
{
    if (!PromptAddContact(address, accountName, messageKey))
        return nullptr;
    CPhone* phone = GetPhone();
    return phone ? phone->FindContact(address, accountName, false) : nullptr;
}
