// Settings that requests, registrations and sessions are made with; each
// setting falls through to a base profile while it is unset here.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sip_usage/message_decorator.h"
#include "sip_usage/sip_uri.h"

namespace sipusage {

// Any thread may read and write a profile; m_mutex guards every field. The
// base is fixed at construction and read without the lock.
class Profile {
public:
    explicit Profile(std::shared_ptr<Profile> base = nullptr) : m_base(std::move(base)) {}
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    virtual ~Profile() = default;

    const std::shared_ptr<Profile>& getBaseProfile() const { return m_base; }

    // The User-Agent of requests and the Server of responses. Default: empty (none sent).
    void setUserAgent(const std::string& userAgent);
    std::string getUserAgent() const;

    // Expiry asked for by REGISTER. Default: 3600 seconds.
    void setDefaultRegistrationTime(uint32_t seconds);
    uint32_t getDefaultRegistrationTime() const;
    // Expiry asked for by SUBSCRIBE and PUBLISH. Default: 3600 seconds.
    void setDefaultSubscriptionTime(uint32_t seconds);
    uint32_t getDefaultSubscriptionTime() const;

    // Keep-alive interval of registered flows: CRLF pings to the registrar
    // over UDP, on the connection for TCP and TLS. Default: unset, no
    // keep-alive over UDP (120 s on connections).
    void setKeepAliveTimeForDatagram(int seconds);
    void unsetKeepAliveTimeForDatagram();
    std::optional<int> getKeepAliveTimeForDatagram() const;
    void setKeepAliveTimeForStream(int seconds);
    void unsetKeepAliveTimeForStream();
    std::optional<int> getKeepAliveTimeForStream() const;

    // Every request of this profile, also inside dialogs, goes to this proxy.
    // Default: none.
    void setOutboundProxy(const SipUri& proxy);
    void unsetOutboundProxy();
    std::optional<SipUri> getOutboundProxy() const;

    // Asks for rport in requests. Default: true. The transport underneath
    // always asks for it, so turning it off only changes what the profile says.
    void setRportEnabled(bool enabled);
    bool getRportEnabled() const;

    // Host and port written into Contact instead of the local transport
    // address (a public address learned through STUN or rport). Default: none.
    void setOverrideHostAndPort(const SipUri& hostPort);
    void unsetOverrideHostAndPort();
    std::optional<SipUri> getOverrideHostAndPort() const;

    // Called for every outgoing request of this profile. Default: none.
    void setOutboundDecorator(std::shared_ptr<MessageDecorator> decorator);
    std::shared_ptr<MessageDecorator> getOutboundDecorator() const;

protected:
    mutable std::mutex m_mutex;

private:
    const std::shared_ptr<Profile> m_base;
    std::optional<std::string> m_userAgent;
    std::optional<uint32_t> m_registrationTime;
    std::optional<uint32_t> m_subscriptionTime;
    std::optional<int> m_keepAliveDatagram;
    std::optional<int> m_keepAliveStream;
    bool m_keepAliveDatagramCleared = false;
    bool m_keepAliveStreamCleared = false;
    std::optional<SipUri> m_outboundProxy;
    bool m_outboundProxyCleared = false;
    std::optional<bool> m_rport;
    std::optional<SipUri> m_overrideHostPort;
    bool m_overrideCleared = false;
    std::shared_ptr<MessageDecorator> m_decorator;
};

}  // namespace sipusage
