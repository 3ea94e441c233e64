// The SIP account.
#include "sip_user.h"

#include "parse_exception.h"
#include "sip_usage/master_profile.h"

SipUser::SipUser(sipusage::UsageManager* stack, std::shared_ptr<sipusage::MasterProfile> master, uint64_t id,
                 std::string_view userName, std::string_view password, std::string_view server,
                 std::string_view domain, std::string_view displayName, bool matching)
    : User(id, userName, password, server, domain, displayName, matching), m_stack(stack), m_master(std::move(master)),
      m_authUserName(userName)
{
    SetAccountSetting(0);
    sipusage::SipUri uri;
    std::string text = m_uriScheme + ":" + std::string(domain);
    if (!sipusage::SipUri::Parse(text, uri) || !uri.IsSip())
        throw ParseException("not a SIP address: " + text, __FILE__, __LINE__);
    uri.SetUser(userName);
    m_aor = sipusage::NameAddr(uri);
    m_aor.SetDisplayName(displayName);
    ApplyTransportToAor();
    m_profile = BuildProfile();
}

SipUser::SipUser(const SipUser& other)
    : User(other), m_stack(other.m_stack), m_master(other.m_master), m_transport(other.m_transport),
      m_rport(other.m_rport), m_keepAlive(other.m_keepAlive), m_authUserName(other.m_authUserName),
      m_uriScheme(other.m_uriScheme), m_aor(other.m_aor), m_dnsLookup(other.m_dnsLookup),
      m_serverAddress(other.m_serverAddress)
{
    m_profile = BuildProfile();
}

std::string SipUser::TransportText() const
{
    return sipusage::TransportName(GetTransportType());
}

sipusage::TransportType SipUser::GetTransportType() const
{
    switch (m_transport) {
    case kTransportTls:
        return sipusage::TransportType::Tls;
    case kTransportTcp:
        return sipusage::TransportType::Tcp;
    default:
        return sipusage::TransportType::Udp;
    }
}

void SipUser::ApplyTransportToAor()
{
    m_aor.Uri().Params().Set("transport", TransportText());
}

std::shared_ptr<SipUser::Profile> SipUser::BuildProfile() const
{
    auto profile = std::make_shared<Profile>(m_master, GetId());
    sipusage::NameAddr from = m_aor;
    from.Uri().Params().Set("transport", TransportText());
    profile->setDefaultFrom(from);
    if (!GetServer().empty()) {
        sipusage::SipUri proxy;
        std::string text = m_uriScheme + ":" + GetServer();
        if (!sipusage::SipUri::Parse(text, proxy) || !proxy.IsSip())
            throw ParseException("not a SIP proxy: " + text, __FILE__, __LINE__);
        proxy.Params().Set("transport", TransportText());
        profile->setOutboundProxy(proxy);
    }
    profile->setDigestCredential(m_aor.Uri().Host(), m_authUserName, GetPassword());
    profile->setDefaultRegistrationTime(static_cast<uint32_t>(GetRegisterExpiry()));
    profile->setRportEnabled(m_rport);
    if (m_keepAlive >= 0) {
        profile->setKeepAliveTimeForDatagram(m_keepAlive);
        profile->setKeepAliveTimeForStream(m_keepAlive);
    }
    return profile;
}

void SipUser::UpdateContact()
{
    ApplyTransportToAor();
    m_profile->setDefaultFrom(m_aor);
    m_profile->setRportEnabled(m_rport);
    if (m_keepAlive < 0) {
        m_profile->unsetKeepAliveTimeForDatagram();
        m_profile->unsetKeepAliveTimeForStream();
    } else {
        m_profile->setKeepAliveTimeForDatagram(m_keepAlive);
        m_profile->setKeepAliveTimeForStream(m_keepAlive);
    }
    if (!GetServer().empty()) {
        sipusage::SipUri proxy;
        if (sipusage::SipUri::Parse(m_uriScheme + ":" + GetServer(), proxy) && proxy.IsSip()) {
            proxy.Params().Set("transport", TransportText());
            m_profile->setOutboundProxy(proxy);
        }
    }
}

bool SipUser::SetTransport(int type)
{
    if (type != kTransportTls && type != kTransportTcp && type != kTransportUdp)
        return false;
    m_transport = type;
    UpdateContact();
    return true;
}
