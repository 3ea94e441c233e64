// An account of the settings (SIP or IAX2, at most two) and its link to the engine account that stands for it.
#pragma once

#include <chrono>
#include <functional>

#include "bindings/handler_interfaces.h"
#include "foundation/codecs.h"
#include "foundation/control_ptr.h"
#include "foundation/persistent.h"
#include "foundation/settings_holders.h"
#include "foundation/stun_options.h"

class CContact;

// Protocols of an account.
inline constexpr long kAccountSip = 0;
inline constexpr long kAccountIax = 1;

// Registration states.
inline constexpr long kAccountUnregistered = 0;
inline constexpr long kAccountRegistering = 1;
inline constexpr long kAccountRegistered = 2;
inline constexpr long kAccountWaitingForNetwork = 3;

// GUI thread. Owns its engine account's control, that account's event
// handler and its own STUN settings. A changed account is never modified in
// the engine: Apply releases the engine account and creates a new one.
class CAccount : public CPersistent {
public:
    // Registration interval of an account whose element names none.
    static constexpr long kSipReregistrationSeconds = 3600;
    static constexpr long kIaxReregistrationSeconds = 60;

    CAccount() = default;
    // The handler goes first, then the control (which ends the engine account).
    ~CAccount() override;
    CAccount(const CAccount&) = delete;
    CAccount& operator=(const CAccount&) = delete;

    void Exchange(CPropertyBag& bag, bool save) override;

    // Recreates the engine account when changed or forced; otherwise only the
    // STUN choice (when changed) and the codecs are pushed again.
    void Apply(bool force);
    // Takes `handler` over and makes the engine account anew with it.
    void Create(IUserHandler* handler, bool force);
    // Registers, or waits (state 3) while its STUN server discovers the network.
    void Register();
    void Unregister();
    void ApplyCodecs();
    void ApplyStun(bool force);
    // Publishes presence state `state` (0 offline .. 7 be right back) while registered.
    void PublishStatus(long state);
    // Watches (or resets) every contact that names this account.
    void SubscribeContacts();
    void ResetContacts();
    bool IsRegistered() const { return state == kAccountRegistered; }
    bool IsStunReady() const;
    // The language key of the state; empty for an unknown state.
    wxString GetStateText() const;
    // The online-service account answers true.
    virtual bool IsServiceAccount() const { return false; }

    long GetTech() const { return tech; }
    const wxString& GetName() const { return name; }
    const wxString& GetHost() const { return host; }
    const wxString& GetUserName() const { return username; }
    const wxString& GetAuthUserName() const { return authenticationUsername; }
    const wxString& GetPassword() const { return password; }
    const wxString& GetContext() const { return context; }
    const wxString& GetCallerId() const { return callerid; }
    const wxString& GetPhone() const { return phone; }
    bool GetRegisterOnStartup() const { return registerOnStartup; }
    long GetReregistrationTime() const { return reregistrationTime; }
    long GetTransportType() const { return transportType; }
    bool GetCustomCodecs() const { return customCodecs; }
    long GetDtmfStyle() const { return dtmfStyle; }
    long GetState() const { return state; }
    void SetState(long value) { state = value; }
    bool GetUseRport() const { return useRport; }
    bool GetUseRportMedia() const { return useRportMedia; }
    bool GetDtmfFlag() const { return dtmfFlag; }
    const wxString& GetVoicemailCheckExtension() const { return voicemailCheckExtension; }
    const wxString& GetVoicemailTransferExtension() const { return voicemailTransferExtension; }
    void SetTech(long value) { tech = value; }
    void SetName(const wxString& value) { name = value; }
    void SetHost(const wxString& value) { host = value; }
    void SetUsername(const wxString& value) { username = value; }
    void SetAuthenticationUsername(const wxString& value) { authenticationUsername = value; }
    void SetPassword(const wxString& value) { password = value; }
    void SetContext(const wxString& value) { context = value; }
    void SetCallerId(const wxString& value) { callerid = value; }
    void SetUseOutboundProxy(bool value) { useOutboundProxy = value; }
    void SetRegisterOnStartup(bool value) { registerOnStartup = value; }
    void SetReregistrationTime(long value) { reregistrationTime = value; }

    long GetRegistrationError() const { return m_registrationError; }
    void SetRegistrationError(long code) { m_registrationError = code; }
    // The engine's announced wait before its next registration attempt is kept
    // as a deadline, so every reader sees the same whole seconds left however
    // often it asks (a list repainting several times a second included).
    using RetryClock = std::chrono::steady_clock;
    long GetRetrySeconds() const { return GetRetrySecondsAt(RetryNow()); }
    long GetRetrySecondsAt(RetryClock::time_point now) const;
    void SetRetrySeconds(long seconds) { SetRetrySecondsAt(seconds, RetryNow()); }
    void SetRetrySecondsAt(long seconds, RetryClock::time_point now);
    // The clock both read; tests put it on a virtual time (null: the steady clock).
    static void SetRetryClock(std::function<RetryClock::time_point()> clock);
    static RetryClock::time_point RetryNow();

    // The engine account's control while it exists.
    IUserControl* GetUserControl() const { return m_borrowed ? m_borrowed : m_control.Get(); }
    IUserHandler* GetHandler() const { return m_handler.get(); }
    // Points the account at a control owned elsewhere (null goes back to its
    // own); the account never releases it.
    void SetUserControl(IUserControl* control) { m_borrowed = control; }

    TIdent ident;
    TSetting<long> tech{kAccountSip};
    TSetting<wxString> name;
    TSetting<wxString> host;
    TSetting<bool> useOutboundProxy{false};
    TSetting<wxString> username;
    TSetting<wxString> authenticationUsername;
    TPasswordSetting password;
    TSetting<wxString> context;
    TSetting<wxString> callerid;
    TSetting<wxString> phone;
    TSetting<bool> registerOnStartup{false};
    TSetting<bool> doNotPlayRingbackTones{false};
    TSetting<long> reregistrationTime{0};
    TSetting<long> presenceModel{0};
    TSetting<wxString> voicemailCheckExtension;
    TSetting<wxString> voicemailTransferExtension;
    TSetting<long> transportType{0};
    TSetting<long> srtpType{0};
    TSetting<bool> customCodecs{false};
    TSetting<bool> forceRfc3264{false};
    TSetting<long> dtmfStyle{0};
    TSetting<long> state{kAccountUnregistered};  // not stored
    TSetting<bool> useRport{true};
    TSetting<bool> useRportMedia{true};
    TSetting<bool> dtmfFlag{false};  // not stored
    CSTUNOptions stun;
    CCodecs codecs;

private:
    // The STUN control the engine account is bound to (none without STUN).
    ISTUNControl* GetStunControl() const;
    // Whether registration waits on a STUN server: the application's (use_stun 1,
    // while the application uses STUN) or the account's own (use_stun 2); its control, or none.
    bool DependsOnStun(ISTUNControl*& control) const;
    void ForEachOwnContact(const std::function<void(CContact&)>& action);

    long m_registrationError = 0;
    // No deadline (the epoch) means no attempt is waiting.
    RetryClock::time_point m_retryDeadline{};
    TControlPtr<IUserControl> m_control;
    std::unique_ptr<IUserHandler> m_handler;
    IUserControl* m_borrowed = nullptr;
};
