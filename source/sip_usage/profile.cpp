// Settings with fall-through to a base profile.
#include "sip_usage/profile.h"

namespace sipusage {

namespace {

// How long a registration, subscription or publication asks for when nothing says otherwise.
constexpr uint32_t kDefaultExpirySeconds = 3600;

}  // namespace

void Profile::setUserAgent(const std::string& userAgent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userAgent = userAgent;
}

std::string Profile::getUserAgent() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_userAgent)
            return *m_userAgent;
    }
    return m_base ? m_base->getUserAgent() : std::string();
}

void Profile::setDefaultRegistrationTime(uint32_t seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_registrationTime = seconds;
}

uint32_t Profile::getDefaultRegistrationTime() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_registrationTime)
            return *m_registrationTime;
    }
    return m_base ? m_base->getDefaultRegistrationTime() : kDefaultExpirySeconds;
}

void Profile::setDefaultSubscriptionTime(uint32_t seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subscriptionTime = seconds;
}

uint32_t Profile::getDefaultSubscriptionTime() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_subscriptionTime)
            return *m_subscriptionTime;
    }
    return m_base ? m_base->getDefaultSubscriptionTime() : kDefaultExpirySeconds;
}

void Profile::setKeepAliveTimeForDatagram(int seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keepAliveDatagram = seconds;
    m_keepAliveDatagramCleared = false;
}

void Profile::unsetKeepAliveTimeForDatagram()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keepAliveDatagram.reset();
    m_keepAliveDatagramCleared = true;
}

std::optional<int> Profile::getKeepAliveTimeForDatagram() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_keepAliveDatagram || m_keepAliveDatagramCleared)
            return m_keepAliveDatagram;
    }
    return m_base ? m_base->getKeepAliveTimeForDatagram() : std::nullopt;
}

void Profile::setKeepAliveTimeForStream(int seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keepAliveStream = seconds;
    m_keepAliveStreamCleared = false;
}

void Profile::unsetKeepAliveTimeForStream()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keepAliveStream.reset();
    m_keepAliveStreamCleared = true;
}

std::optional<int> Profile::getKeepAliveTimeForStream() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_keepAliveStream || m_keepAliveStreamCleared)
            return m_keepAliveStream;
    }
    return m_base ? m_base->getKeepAliveTimeForStream() : std::nullopt;
}

void Profile::setOutboundProxy(const SipUri& proxy)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outboundProxy = proxy;
    m_outboundProxyCleared = false;
}

void Profile::unsetOutboundProxy()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outboundProxy.reset();
    m_outboundProxyCleared = true;
}

std::optional<SipUri> Profile::getOutboundProxy() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_outboundProxy || m_outboundProxyCleared)
            return m_outboundProxy;
    }
    return m_base ? m_base->getOutboundProxy() : std::nullopt;
}

void Profile::setRportEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rport = enabled;
}

bool Profile::getRportEnabled() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_rport)
            return *m_rport;
    }
    return m_base ? m_base->getRportEnabled() : true;
}

void Profile::setOverrideHostAndPort(const SipUri& hostPort)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_overrideHostPort = hostPort;
    m_overrideCleared = false;
}

void Profile::unsetOverrideHostAndPort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_overrideHostPort.reset();
    m_overrideCleared = true;
}

std::optional<SipUri> Profile::getOverrideHostAndPort() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_overrideHostPort || m_overrideCleared)
            return m_overrideHostPort;
    }
    return m_base ? m_base->getOverrideHostAndPort() : std::nullopt;
}

void Profile::setOutboundDecorator(std::shared_ptr<MessageDecorator> decorator)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_decorator = std::move(decorator);
}

std::shared_ptr<MessageDecorator> Profile::getOutboundDecorator() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_decorator)
            return m_decorator;
    }
    return m_base ? m_base->getOutboundDecorator() : nullptr;
}

}  // namespace sipusage
