// An account of the settings and its engine account.
#include "foundation/account.h"

#include "bindings/wrapper_imp.h"
#include "foundation/account_context.h"
#include "foundation/contacts.h"
#include "foundation/debug_log.h"
#include "foundation/options.h"
#include "foundation/property_exchange.h"
#include "foundation/utf8.h"

namespace {

// Ties the stored settings of an account to an engine account and its registration state. Exchange
// moves the settings to and from a property bag; Apply either rebuilds the engine account through
// Create or pushes only STUN and codecs. Create sets the new control up before it calls Register,
// which may leave the account waiting for STUN discovery. The shared context behind this function
// supplies event handlers, the application's options and the contacts, and may be null. Waits
// before a retry are kept as deadlines on a replaceable clock.
IAccountContext*& Context()
{
    static IAccountContext* context = nullptr;
    return context;
}

// The English name sent with a published presence state.
const char* PresenceText(long state)
{
    static const char* const kNames[] = {"Offline", "Invisible",    "Online",      "Away",
                                         "Busy",    "On the phone", "Out to lunch", "Be right back"};
    // A state outside 0 to 7 gives empty text instead of reading past the table.
    return state >= 0 && state < 8 ? kNames[state] : "";
}

// The engine's DTMF mode of a dtmf_style; -1 sends none.
int EngineDtmfMode(long style)
{
    // Styles 2 and 3 share engine mode 0, so the style cannot be told from the mode.
    switch (style) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
    case 3:
        return 0;
    default:
        return -1;
    }
}

// Whether a STUN control still discovers the network without a usable mapping (a missing one does not).
bool IsDiscovering(ISTUNControl* control)
{
    return control && control->IsActive() && !control->IsMappedValid();
}

}  // namespace

IAccountContext* GetAccountContext()
{
    return Context();
}

void SetAccountContext(IAccountContext* context)
{
    Context() = context;
}

CAccount::~CAccount()
{
    // No event may reach the handler once it is gone.
    if (m_control)
        m_control->SetHandler(nullptr);
    // The control was detached from the handler above, so the handler can go first. Create does
    // not detach and therefore releases the control first.
    m_handler.reset();
    m_control.Reset();
}

void CAccount::Exchange(CPropertyBag& bag, bool save)
{
    // An account of another protocol is neither read nor written, the base class's part included.
    if (tech != kAccountSip && tech != kAccountIax)
        return;
    // Taken before "tech" is read: a loaded account is a new (SIP) object here.
    long defaultInterval = tech == kAccountSip ? kSipReregistrationSeconds : kIaxReregistrationSeconds;
    ExchangeIdent(ident, bag, "ident", save);
    ExchangeLong(tech, bag, "tech", save, kAccountSip);
    ExchangeString(name, bag, "name", save, "");
    ExchangeString(host, bag, "host", save, "");
    ExchangeBool(useOutboundProxy, bag, "use_outbound_proxy", save, false);
    ExchangeString(username, bag, "username", save, "");
    ExchangeString(authenticationUsername, bag, "authentication_username", save, "");
    ExchangeEncryptedString(password, bag, "password", save, "");
    ExchangeString(context, bag, "context", save, "");
    ExchangeString(callerid, bag, "callerid", save, "");
    ExchangeString(phone, bag, "phone", save, "");
    ExchangeBool(registerOnStartup, bag, "register_on_startup", save, true);
    ExchangeLong(reregistrationTime, bag, "default_reregistration_time", save, defaultInterval);
    ExchangeLong(presenceModel, bag, "presence_model", save, 0);
    ExchangeBool(doNotPlayRingbackTones, bag, "do_not_play_ringback_tones", save, false);
    ExchangeString(voicemailCheckExtension, bag, "voicemail_check_extension", save, "");
    ExchangeString(voicemailTransferExtension, bag, "voicemail_transfer_extension", save, "");
    ExchangeLong(transportType, bag, "transport_type", save, 0);
    ExchangeLong(srtpType, bag, "srtp_type", save, 0);
    ExchangeBool(customCodecs, bag, "custom_codecs", save, false);
    ExchangeBool(forceRfc3264, bag, "force_rfc3264", save, false);
    ExchangeLong(dtmfStyle, bag, "dtmf_style", save, 0);
    // Depends on custom_codecs having been exchanged above: on loading, the flag just read decides
    // whether the child is looked for.
    if (customCodecs)
        codecs.ExchangeChild(bag, "codecs", save);
    stun.ExchangeChild(bag, "stun", save);
    // Taken after tech was read, unlike the interval above, so both rport defaults follow the
    // loaded protocol: on for SIP, off for IAX.
    bool sip = tech == kAccountSip;
    ExchangeBool(useRport, bag, "use_rport", save, sip);
    ExchangeBool(useRportMedia, bag, "use_rport_media", save, sip);
    CPersistent::Exchange(bag, save);
}

void CAccount::Apply(bool force)
{
    if (!IsChanged() && !force) {
        // A change of the STUN settings alone keeps the engine account. It is bound to the new
        // server and registered again, which may now mean waiting for that server's discovery.
        if (stun.IsChanged()) {
            ApplyStun(false);
            Register();
        }
        ApplyCodecs();
        return;
    }
    IAccountContext* context = GetAccountContext();
    // Without a context a plain IUserHandler is used, so the engine account still has a handler.
    // Either way Create becomes its owner.
    IUserHandler* handler = context ? context->MakeUserHandler(*this) : new IUserHandler;
    Create(handler, force);
    SetChanged(false);
    LogFormat(kLogDetail, "Account options applied. Account = %s", ToUtf8(name).c_str());
}

void CAccount::Create(IUserHandler* handler, bool force)
{
    // The old engine account goes before its handler, so no event reaches a deleted handler.
    m_borrowed = nullptr;
    m_control.Reset();
    // Owned from here on, so the early returns below do not leak it, whether the protocol is
    // unknown or the engine gives no control.
    m_handler.reset(handler);
    // The new engine account has not registered yet, whatever the old one had reached.
    state = kAccountUnregistered;

    IUserControl* control = nullptr;
    if (tech == kAccountSip)
        CreateSipUser(ToUtf8(username).c_str(), ToUtf8(password).c_str(), ToUtf8(host).c_str(),
                      ToUtf8(context).c_str(), ToUtf8(callerid).c_str(), handler, &control);
    else if (tech == kAccountIax)
        CreateIaxUser(ToUtf8(username).c_str(), ToUtf8(password).c_str(), ToUtf8(host).c_str(),
                      ToUtf8(context).c_str(), ToUtf8(callerid).c_str(), ToUtf8(phone).c_str(), handler, &control);
    else
        return;
    // Kept whatever the engine answered: a refused account's commands fail quietly.
    m_control.Reset(control);
    if (!control)
        return;

    // Style 0 sends mode 1 and style 3 sends mode 0; style 4 gives -1 and the call is left out.
    if (int mode = EngineDtmfMode(dtmfStyle); mode >= 0)
        control->SetDtmfMode(mode, dtmfFlag);
    control->SetTransport(0);
    // All the conditions must hold, or no SRTP mode is sent; an srtpType of 0 or 255 falls outside
    // the range.
    if (IsServiceAccount() && tech == kAccountSip && transportType == 2 && srtpType >= 1 && srtpType <= 254)
        control->SetSrtpMode(static_cast<int>(srtpType.Get()));
    // An empty name is not sent, so it never replaces what the engine uses by itself.
    if (!authenticationUsername.Get().empty())
        control->SetAuthUserName(ToUtf8(authenticationUsername).c_str());
    ApplyCodecs();
    ApplyStun(force);
    if (tech == kAccountSip) {
        control->SetRport(useRport, useRportMedia);
        // A refusal is only logged; the account goes on and can still register.
        long result = control->SetForceRfc3264(forceRfc3264);
        if (result != 0)
            LogFormat(kLogDetail, "Failed to apply force-RFC3264 option for account '%s'", ToUtf8(name).c_str());
        else if (forceRfc3264)
            LogFormat(kLogDetail, "Applied force-RFC3264 option for account '%s'", ToUtf8(name).c_str());
    }
    // Comes last, so that codecs, STUN server and rport are in place before the first registration
    // goes out.
    if (registerOnStartup)
        Register();
}

void CAccount::ApplyCodecs()
{
    if (customCodecs && GetUserControl())
        codecs.Apply(GetUserControl());
}

ISTUNControl* CAccount::GetStunControl() const
{
    // The default choice borrows the application's control, which this account does not own. Null
    // is a regular answer and means that no STUN server is bound.
    if (stun.useStun == kStunDefault) {
        IAccountContext* context = GetAccountContext();
        COptions* options = context ? context->GetAccountOptions() : nullptr;
        return options ? options->stun.GetControl() : nullptr;
    }
    return stun.useStun == kStunOwn ? stun.GetControl() : nullptr;
}

void CAccount::ApplyStun(bool force)
{
    // Runs before GetStunControl is asked, so the engine is given the control as this call leaves
    // it.
    stun.Apply(false, force);
    if (IUserControl* control = GetUserControl())
        control->SetStunServer(GetStunControl());
}

// True can come with a null control, when STUN is chosen but its control does not exist. Callers
// have to allow for that: Register then goes ahead without waiting, while IsStunReady answers
// false.
bool CAccount::DependsOnStun(ISTUNControl*& control) const
{
    control = nullptr;
    if (stun.useStun == kStunDefault) {
        IAccountContext* context = GetAccountContext();
        COptions* options = context ? context->GetAccountOptions() : nullptr;
        // The application's options may be absent or have STUN switched off; the account then
        // depends on no server.
        if (!options || options->stun.useStun == kStunNone)
            return false;
        control = options->stun.GetControl();
        return true;
    }
    if (stun.useStun == kStunOwn) {
        control = stun.GetControl();
        return true;
    }
    return false;
}

void CAccount::Register()
{
    IUserControl* control = GetUserControl();
    if (!control)
        return;
    ISTUNControl* server = nullptr;
    // Nothing is sent to the engine in this case and nothing here tries again: Register has to be
    // called once more when the mapping is known.
    if (DependsOnStun(server) && IsDiscovering(server)) {
        state = kAccountWaitingForNetwork;
        LogFormat(kLogDetail,
                  stun.useStun == kStunDefault ? "Account waiting for default STUN discovery. Account = %s"
                                               : "Account waiting for STUN discovery. Account = %s",
                  ToUtf8(name).c_str());
        return;
    }
    // Set before the engine calls, so that a state set by an event during them is not overwritten.
    state = kAccountRegistering;
    control->StartMwi(static_cast<int>(reregistrationTime.Get()));
    control->Register(static_cast<int>(reregistrationTime.Get()));
    LogFormat(kLogDetail, "Account registering. Account = %s", ToUtf8(name).c_str());
}

bool CAccount::IsStunReady() const
{
    ISTUNControl* server = nullptr;
    // Stricter than not discovering: an account without STUN, or with a missing or inactive
    // control, is not ready.
    return DependsOnStun(server) && server && server->IsActive() && server->IsMappedValid();
}

void CAccount::Unregister()
{
    // Has to come before the engine's Unregister, because PublishStatus sends only while the state
    // is registered.
    PublishStatus(0);
    ResetContacts();
    IUserControl* control = GetUserControl();
    // A waiting or registering account is unregistered too. The state itself is not changed here.
    if (control && state != kAccountUnregistered) {
        control->Unregister();
        LogFormat(kLogDetail, "Account Unregistering. Account = %s", ToUtf8(name).c_str());
    }
}

void CAccount::PublishStatus(long presence)
{
    IUserControl* control = GetUserControl();
    // Any presence model other than 0 publishes nothing.
    if (presenceModel != 0 || state != kAccountRegistered || !control)
        return;
    // States from 2 up are sent as 1, the lower two as 0, and the text tells them apart: 3 sends 1
    // with "Away", 1 sends 0 with "Invisible".
    control->PublishStatus(presence >= 2 ? 1 : 0, PresenceText(presence));
}

void CAccount::ForEachOwnContact(const std::function<void(CContact&)>& action)
{
    IAccountContext* context = GetAccountContext();
    CContacts* contacts = context ? context->GetAccountContacts() : nullptr;
    if (!contacts)
        return;
    // Contacts belong to an account by its name, not by a pointer. The action must not remove a
    // contact from the list: the next one would move into its index and be skipped.
    for (size_t i = 0; i < contacts->GetCount(); ++i)
        if (contacts->Item(i)->GetAccount() == name.Get())
            action(*contacts->Item(i));
}

void CAccount::SubscribeContacts()
{
    ForEachOwnContact([this](CContact& contact) { contact.Subscribe(this); });
}

void CAccount::ResetContacts()
{
    ForEachOwnContact([](CContact& contact) { contact.ResetPresence(); });
}

wxString CAccount::GetStateText() const
{
    switch (state.Get()) {
    case kAccountUnregistered:
        return "main_account_state_unregistered";
    case kAccountRegistering:
        return "main_account_state_registering";
    case kAccountRegistered:
        return "main_account_state_registered";
    case kAccountWaitingForNetwork:
        return "main_account_state_wait_network";
    default:
        return wxString();
    }
}

namespace {

// GUI thread, like every account.
std::function<CAccount::RetryClock::time_point()>& RetryClockHook()
{
    // Starts empty, which makes RetryNow use the steady clock.
    static std::function<CAccount::RetryClock::time_point()> clock;
    return clock;
}

}  // namespace

void CAccount::SetRetryClock(std::function<RetryClock::time_point()> clock)
{
    RetryClockHook() = std::move(clock);
}

CAccount::RetryClock::time_point CAccount::RetryNow()
{
    return RetryClockHook() ? RetryClockHook()() : RetryClock::now();
}

void CAccount::SetRetrySecondsAt(long seconds, RetryClock::time_point now)
{
    // Zero or a negative wait clears the deadline. A wait of 30 set at second 100 is kept as 130.
    m_retryDeadline = seconds > 0 ? now + std::chrono::seconds(seconds) : RetryClock::time_point{};
}

long CAccount::GetRetrySecondsAt(RetryClock::time_point now) const
{
    // A deadline that has passed is not cleared, it just reads as 0.
    if (m_retryDeadline == RetryClock::time_point{} || now >= m_retryDeadline)
        return 0;
    // Whole seconds rounded up: the full wait shows at once and 1 lasts until the attempt is due.
    const auto left = m_retryDeadline - now;
    // For a wait of 30 seconds, 0.2 seconds in leaves 29.8 and shows 30; 29.5 seconds in leaves
    // 0.5 and shows 1; at 30 the check above gives 0.
    return static_cast<long>(std::chrono::ceil<std::chrono::seconds>(left).count());
}
