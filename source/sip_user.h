// The SIP account: a User with its address of record, transport and the
// stack profile that every request made for the account carries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sip_usage/name_addr.h"
#include "sip_usage/transport_tuple.h"
#include "sip_usage/user_profile.h"
#include "user.h"

namespace sipusage {
class MasterProfile;
class UsageManager;
}  // namespace sipusage
class VlmDnsResult;

// No lock of its own: every operation runs under the SIP manager's users
// mutex. The profile is shared with the stack's usages, which keep a
// replaced profile alive as long as they need it.
class SipUser : public User {
public:
    // The stack's transport types as the account stores them.
    static constexpr int kTransportTls = 1;
    static constexpr int kTransportTcp = 2;
    static constexpr int kTransportUdp = 3;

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

    // Throws ParseException when the domain does not make a SIP URI.
    SipUser(sipusage::UsageManager* stack, std::shared_ptr<sipusage::MasterProfile> master, uint64_t id,
            std::string_view userName, std::string_view password, std::string_view server, std::string_view domain,
            std::string_view displayName, bool matching);
    // Copies every field and builds a profile of its own.
    SipUser(const SipUser& other);

    // A new profile from the account's fields over the master profile.
    std::shared_ptr<Profile> BuildProfile() const;
    // Brings the profile up to date with the account's fields.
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

    // The Call-ID of the last REGISTER the account sent; empty when none.
    const std::string& GetRegistrationCallId() const { return m_registrationCallId; }
    void SetRegistrationCallId(std::string_view callId) { m_registrationCallId = callId; }

    // Where the last 2xx to REGISTER came from.
    const sipusage::TransportTuple& GetRegistrationSource() const { return m_registrationSource; }
    void SetRegistrationSource(const sipusage::TransportTuple& source) { m_registrationSource = source; }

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

    sipusage::UsageManager* m_stack;
    std::shared_ptr<sipusage::MasterProfile> m_master;
    std::shared_ptr<Profile> m_profile;
    int m_transport = kTransportUdp;
    bool m_rport = false;
    int m_keepAlive = -1;
    std::string m_authUserName;
    std::string m_uriScheme = "sip";
    sipusage::NameAddr m_aor;
    sipusage::TransportTuple m_registrationSource;
    std::string m_registrationCallId;
    VlmDnsResult* m_dnsLookup = nullptr;
    uint32_t m_serverAddress = 0;
};
