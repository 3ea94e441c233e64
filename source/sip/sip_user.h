// The SIP account: a User with its address of record, transport, digest
// credentials, outbound proxy, the public address learned from the
// registrar or a STUN server, and the stack profile that every request made
// for the account carries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "call/user.h"
#include "sip_usage/handles.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/transport_tuple.h"
#include "sip_usage/transport_type.h"
#include "sip_usage/user_profile.h"

namespace sipusage {
class MasterProfile;
class UsageManager;
}  // namespace sipusage
class StunServer;
class VlmAppDialogSet;
class VlmDnsResult;

// Registration states of a SIP account.
enum SipRegistrationState {
    REG_UNREGISTERED = 0,
    REG_REGISTERING = 1,         // first REGISTER sent
    REG_REGISTERED = 2,          // binding confirmed
    REG_REFRESHING = 3,          // a refresh was asked for while registered
    REG_UNREGISTERING = 4,       // removal of our bindings sent
    REG_UNREGISTER_PENDING = 5,  // unregister asked for while the first REGISTER is out
    REG_REBINDING = 6,           // our binding is being removed to register the public address
    REG_REREGISTERING = 7,       // the REGISTER after REG_REBINDING was sent
    REG_FAILED = 8,              // the last registration failed
};

// No lock of its own: every operation runs under the SIP manager's users
// mutex. The profile is shared with the stack's usages, which keep a
// replaced profile alive as long as they need it.
class SipUser : public User {
public:
    // The stack's transport types as the account stores them.
    static constexpr int kTransportTls = 1;
    static constexpr int kTransportTcp = 2;
    static constexpr int kTransportUdp = 3;
    // The fax station identifier until the table sets one.
    static constexpr const char* kDefaultFaxIdentifier = "00001111";

    // The account's profile: the stack's user profile plus the account id,
    // so that code holding only a profile finds the account.
    class Profile : public sipusage::UserProfile {
    public:
        Profile(std::shared_ptr<sipusage::Profile> base, uint64_t accountId)
            : UserProfile(std::move(base)), m_accountId(accountId)
        {
        }
        uint64_t GetAccountId() const { return m_accountId; }

    private:
        const uint64_t m_accountId;
    };

    // Throws ParseException when the domain or the server does not make a SIP URI.
    SipUser(sipusage::UsageManager* stack, std::shared_ptr<sipusage::MasterProfile> master, uint64_t id,
            std::string_view userName, std::string_view password, std::string_view server, std::string_view domain,
            std::string_view displayName, bool matching);
    // Copies every field (the registration and STUN server included) and
    // builds a profile of its own, without a public-address binding; the
    // copy's registration Call-ID and source start empty.
    SipUser(const SipUser& other);
    ~SipUser() override;

    // Sends a new REGISTER, or refreshes the one that runs; 0, or -2 without
    // a stack or in a state that cannot register now.
    int Register() override;
    // 1 when the removal was sent or deferred (the outcome arrives later), 0
    // when the account is unregistered at once, -2 when it cannot unregister now.
    int Unregister() override;

    // A new profile from the account's fields over the master profile.
    std::shared_ptr<Profile> BuildProfile() const;
    // Brings the profile up to date with the account's fields and its public address.
    void UpdateContact();

    const sipusage::NameAddr& GetAor() const { return m_aor; }
    std::shared_ptr<Profile> GetProfile() const { return m_profile; }
    int GetTransport() const { return m_transport; }
    // The transport type the stack layer names (UDP for unknown values).
    sipusage::TransportType GetTransportType() const;
    // Stores the type (1 TLS, 2 TCP, 3 UDP; others are refused) and updates the profile.
    bool SetTransport(int type);
    const std::string& GetUriScheme() const { return m_uriScheme; }

    const std::string& GetAuthUserName() const { return m_authUserName; }
    // Also gives the profile the credential for the account's own realm at once.
    void SetAuthUserName(std::string_view name);

    bool GetRportEnabled() const { return m_rport; }
    void SetRportEnabled(bool enabled);
    bool GetUseRportAddress() const { return m_useReceivedForMedia; }
    void SetUseRportAddress(bool enabled) { m_useReceivedForMedia = enabled; }
    // Seconds; -1 leaves the keep-alive of the profile unset.
    int GetKeepAlive() const { return m_keepAlive; }
    void SetKeepAlive(int seconds);
    bool IsKpmlEnabled() const { return m_kpml; }
    void SetKpmlEnabled(bool enabled) { m_kpml = enabled; }
    bool GetForceRfc3264() const { return m_forceRfc3264; }
    void SetForceRfc3264(bool enabled) { m_forceRfc3264 = enabled; }
    bool GetPresenceWatcher() const { return m_presenceWatcher; }
    void SetPresenceWatcher(bool enabled) { m_presenceWatcher = enabled; }
    int GetSrtpMode() const { return m_srtpMode; }
    void SetSrtpMode(int mode) { m_srtpMode = mode; }
    const std::string& GetFaxIdentifier() const { return m_faxIdentifier; }
    void SetFaxIdentifier(std::string_view identifier) { m_faxIdentifier = identifier; }

    // The STUN server whose mapping the account's Contact carries; null for none.
    StunServer* GetStunServer() const { return m_stunServer; }
    void SetStunServer(StunServer* server);

    // The public address the registrar saw (rport/received).
    void SetReceivedAddress(std::string_view host, int port);
    const std::string& GetReceivedHost() const { return m_receivedHost; }
    int GetReceivedPort() const { return m_receivedPort; }
    // Writes the received address (host byte order); true when it is not 0.
    bool GetReceivedAddress(uint32_t& address) const;
    // Whether the profile carries a public address (from STUN or the
    // registrar) that only a rebuilt profile can drop.
    bool HasPublicAddressBinding() const { return m_publicAddressBound; }

    // The Call-ID of the last REGISTER the account sent; empty when none.
    const std::string& GetRegistrationCallId() const { return m_registrationCallId; }
    void SetRegistrationCallId(std::string_view callId) { m_registrationCallId = callId; }
    // Where the last 2xx to REGISTER came from.
    const sipusage::TransportTuple& GetRegistrationSource() const { return m_registrationSource; }
    void SetRegistrationSource(const sipusage::TransportTuple& source) { m_registrationSource = source; }
    // The stack's registration once a callback has reported it.
    const sipusage::ClientRegistrationHandle& GetRegistration() const { return m_registration; }
    void SetRegistration(const sipusage::ClientRegistrationHandle& registration) { m_registration = registration; }
    bool HasRegistration() const { return static_cast<bool>(m_registration); }
    void ForgetRegistration() { m_registration = sipusage::ClientRegistrationHandle(); }
    // The dialog set of a REGISTER sent before the stack reported its registration.
    const std::shared_ptr<VlmAppDialogSet>& GetPendingRegistration() const { return m_pendingRegistration; }
    void ForgetPendingRegistration();
    // A removal of our bindings failed and waits to be sent again.
    bool IsUnregisterRetryPending() const { return m_unregisterRetry; }
    void SetUnregisterRetryPending(bool pending) { m_unregisterRetry = pending; }
    // Sends a REGISTER that removes the account's binding (Expires 0) on a
    // registration of its own: the retry of a removal that failed. 0, or -2
    // without a stack.
    int SendUnregistration();

    // The pending look-up of the account's server host; null when none runs.
    // The SIP manager deletes it once its outcome has arrived.
    VlmDnsResult* GetDnsLookup() const { return m_dnsLookup; }
    void SetDnsLookup(VlmDnsResult* lookup) { m_dnsLookup = lookup; }
    // The server's IPv4 address in host byte order; 0 until known.
    uint32_t GetServerAddress() const { return m_serverAddress; }
    void SetServerAddress(uint32_t address) { m_serverAddress = address; }

    sipusage::UsageManager* GetStack() const { return m_stack; }

private:
    void ApplyTransportToAor();
    std::string TransportText() const;
    // The outbound proxy of the server text; false when the text is empty.
    bool ProxyUri(sipusage::SipUri& proxy) const;
    void ReplaceProfile();
    std::shared_ptr<sipusage::SipMessage> MakeRegister(uint32_t expires);

    sipusage::UsageManager* m_stack;
    std::shared_ptr<VlmAppDialogSet> m_pendingRegistration;
    sipusage::ClientRegistrationHandle m_registration;
    StunServer* m_stunServer = nullptr;
    bool m_rport = false;
    bool m_useReceivedForMedia = false;
    std::shared_ptr<Profile> m_profile;
    std::shared_ptr<sipusage::MasterProfile> m_master;
    std::string m_registrationCallId;
    int m_transport = kTransportUdp;
    std::string m_authUserName;
    std::string m_faxIdentifier = kDefaultFaxIdentifier;
    std::string m_uriScheme = "sip";
    int m_srtpMode = 0;
    sipusage::NameAddr m_aor;
    sipusage::TransportTuple m_registrationSource;
    std::string m_receivedHost;
    int m_receivedPort = 0;
    uint32_t m_receivedAddress = 0;
    int m_keepAlive = -1;
    bool m_kpml = false;
    bool m_forceRfc3264 = false;
    bool m_presenceWatcher = true;
    bool m_publicAddressBound = false;
    bool m_unregisterRetry = false;
    VlmDnsResult* m_dnsLookup = nullptr;
    uint32_t m_serverAddress = 0;
};
