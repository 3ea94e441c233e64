// The SIP account.
#include "sip/sip_user.h"

#include <arpa/inet.h>

#include "core/log.h"
#include "core/parse_exception.h"
#include "sip/stun_message_decorator.h"
#include "sip/stun_server.h"
#include "sip/vlm_app_dialog_set.h"
#include "stun/stun_message.h"
#include "sip_usage/client_registration.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/usage_manager.h"

namespace {

std::string DottedAddress(uint32_t hostOrder)
{
    return StunMessage::Address{hostOrder, 0}.Text();
}

}  // namespace

// Throws ParseException if the domain, or in BuildProfile the server text, is not a SIP address;
// InternalAddUser catches it. The address of record must be complete, transport included, before
// the profile is built from it. The login name is the user name until SetAuthUserName changes it.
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

// The copy refers to the same registration, dialog set and STUN server but gets a profile of its
// own, so later settings on one account do not show up in the other's profile. A member added to
// the class has to be added to this list as well, or the copy starts with that member's default.
SipUser::SipUser(const SipUser& other)
    : User(other), m_stack(other.m_stack), m_pendingRegistration(other.m_pendingRegistration),
      m_registration(other.m_registration), m_stunServer(other.m_stunServer), m_rport(other.m_rport),
      m_useReceivedForMedia(other.m_useReceivedForMedia), m_master(other.m_master), m_transport(other.m_transport),
      m_authUserName(other.m_authUserName), m_faxIdentifier(other.m_faxIdentifier), m_uriScheme(other.m_uriScheme),
      m_srtpMode(other.m_srtpMode), m_aor(other.m_aor), m_receivedHost(other.m_receivedHost),
      m_receivedPort(other.m_receivedPort), m_receivedAddress(other.m_receivedAddress),
      m_keepAlive(other.m_keepAlive), m_kpml(other.m_kpml), m_forceRfc3264(other.m_forceRfc3264),
      m_presenceWatcher(other.m_presenceWatcher), m_unregisterRetry(other.m_unregisterRetry),
      m_dnsLookup(other.m_dnsLookup), m_serverAddress(other.m_serverAddress)
{
    m_profile = BuildProfile();
}

SipUser::~SipUser() = default;

std::string SipUser::TransportText() const
{
    return sipusage::TransportName(GetTransportType());
}

// Whatever is neither TLS nor TCP counts as UDP.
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

// The transport is kept on the address of record itself, where MakeRegister later reads it for the
// Contact and the request URI.
void SipUser::ApplyTransportToAor()
{
    m_aor.Uri().Params().Set("transport", TransportText());
}

// Has three outcomes: false without a server text, leaving `proxy` as it was; true with `proxy`
// filled in; or a ParseException for a text that is no SIP address. BuildProfile lets the
// exception through, UpdateContact catches it and keeps the old proxy.
bool SipUser::ProxyUri(sipusage::SipUri& proxy) const
{
    if (GetServer().empty())
        return false;
    std::string text = m_uriScheme + ":" + GetServer();
    if (!sipusage::SipUri::Parse(text, proxy) || !proxy.IsSip())
        throw ParseException("not a SIP proxy: " + text, __FILE__, __LINE__);
    proxy.Params().Set("transport", TransportText());
    return true;
}

// Makes a new profile from the account's members alone. It starts with neither an override address
// nor a decorator, which is what ReplaceProfile relies on.
std::shared_ptr<SipUser::Profile> SipUser::BuildProfile() const
{
    auto profile = std::make_shared<Profile>(m_master, GetId());
    sipusage::NameAddr from = m_aor;
    from.Uri().Params().Set("transport", TransportText());
    profile->setDefaultFrom(from);
    sipusage::SipUri proxy;
    if (ProxyUri(proxy))
        profile->setOutboundProxy(proxy);
    // The account answers challenges of its own realm only: a proxy or a
    // stranger on the path that asks in another realm learns nothing.
    profile->setDigestRealmRequired(true);
    // The realm answered is the host of the address of record, that is the account's domain, and
    // not the proxy's host.
    profile->setDigestCredential(m_aor.Uri().Host(), m_authUserName, GetPassword());
    profile->setDefaultRegistrationTime(static_cast<uint32_t>(GetRegisterExpiry()));
    profile->setRportEnabled(m_rport);
    // Negative means the account sets no time of its own. Nothing has to be unset here because the
    // profile is new, unlike in UpdateContact.
    if (m_keepAlive >= 0) {
        profile->setKeepAliveTimeForDatagram(m_keepAlive);
        profile->setKeepAliveTimeForStream(m_keepAlive);
    }
    return profile;
}

// Brings the profile in use up to date with the members. The setters that change transport,
// keep-alive or rport call it, and so do Register and SendUnregistration before they build a
// request. If neither public address below applies, an override set earlier stays in place; only
// ReplaceProfile gets rid of it.
void SipUser::UpdateContact()
{
    ApplyTransportToAor();
    m_profile->setDefaultFrom(m_aor);
    // The public address goes into the Contact; the Via gets it from the
    // profile's decorator, message by message.
    if (m_stunServer && m_stunServer->IsMappingUsable()) {
        sipusage::SipUri hostPort;
        hostPort.SetHost(DottedAddress(m_stunServer->GetMappedAddress()));
        hostPort.SetPort(m_stunServer->GetMappedPort());
        m_profile->setOverrideHostAndPort(hostPort);
    } else if (!m_receivedHost.empty() && m_receivedPort != 0) {
        // Second choice after a STUN mapping: the address reported through SetReceivedAddress,
        // used only when both host and port are known.
        sipusage::SipUri hostPort;
        hostPort.SetHost(m_receivedHost);
        hostPort.SetPort(static_cast<uint16_t>(m_receivedPort));
        m_profile->setOverrideHostAndPort(hostPort);
    }
    m_profile->setRportEnabled(m_rport);
    if (m_keepAlive < 0) {
        m_profile->unsetKeepAliveTimeForDatagram();
        m_profile->unsetKeepAliveTimeForStream();
    } else {
        m_profile->setKeepAliveTimeForDatagram(m_keepAlive);
        m_profile->setKeepAliveTimeForStream(m_keepAlive);
    }
    // An account whose server text was cleared sends the normal way again.
    try {
        sipusage::SipUri proxy;
        if (ProxyUri(proxy))
            m_profile->setOutboundProxy(proxy);
        else
            m_profile->unsetOutboundProxy();
    } catch (const ParseException& e) {
        KQ_WARNING("UpdateContact: outbound proxy kept; " << e.what());
    }
}

// An unknown type is refused before anything changes. The member is set before UpdateContact,
// which derives the transport parameter of the From and the proxy from it.
bool SipUser::SetTransport(int type)
{
    if (type != kTransportTls && type != kTransportTcp && type != kTransportUdp)
        return false;
    m_transport = type;
    UpdateContact();
    return true;
}

void SipUser::SetKeepAlive(int seconds)
{
    m_keepAlive = seconds;
    UpdateContact();
}

void SipUser::SetRportEnabled(bool enabled)
{
    m_rport = enabled;
    UpdateContact();
}

// The credential is replaced directly, so UpdateContact, which does not touch credentials, is not
// needed here.
void SipUser::SetAuthUserName(std::string_view name)
{
    m_authUserName = name;
    m_profile->setDigestCredential(m_aor.Uri().Host(), m_authUserName, GetPassword());
}

// An address of 0 stands for "not known"; `address` is written in both cases.
bool SipUser::GetReceivedAddress(uint32_t& address) const
{
    address = m_receivedAddress;
    return m_receivedAddress != 0;
}

void SipUser::ReplaceProfile()
{
    // A profile cannot forget a public address once given; usages made
    // earlier keep the old profile.
    m_profile = BuildProfile();
    // The new profile has no decorator yet; the callers set the flag again once they have bound
    // one.
    m_publicAddressBound = false;
}

// Sets or, with null, takes away the account's STUN server. The account keeps a plain pointer, so
// a server has to be taken away here before it is destroyed.
void SipUser::SetStunServer(StunServer* server)
{
    if (server == m_stunServer)
        return;
    m_stunServer = server;
    // Over TCP and TLS the server still gives the Contact its address
    // (UpdateContact), but the Via stays as the connection needs it.
    if (m_transport != kTransportUdp)
        return;
    // A profile cannot drop a decorator: a new one replaces it.
    if (m_publicAddressBound || m_profile->getOutboundDecorator())
        ReplaceProfile();
    // At this point a public address bound earlier is already gone, along with the old profile.
    if (!server)
        return;
    // The decorator gets a weak pointer and so does not keep the server alive.
    m_profile->setOutboundDecorator(std::make_shared<StunMessageDecorator>(server->weak_from_this()));
    m_publicAddressBound = true;
    UpdateContact();
}

void SipUser::SetReceivedAddress(std::string_view host, int port)
{
    // Host, number and port are stored even if a STUN mapping wins below, so UpdateContact can
    // fall back on them when that mapping is no longer usable.
    m_receivedHost = host;
    in_addr address{};
    // Only dotted IPv4 text gives a number, kept in host byte order. A host name or an IPv6
    // address leaves 0 here, while the text itself can still serve as the Contact's host.
    m_receivedAddress = inet_pton(AF_INET, m_receivedHost.c_str(), &address) == 1 ? ntohl(address.s_addr) : 0;
    m_receivedPort = port;
    // A usable STUN mapping wins over the registrar's view.
    if (m_stunServer && m_stunServer->IsMappingUsable())
        return;
    if (m_publicAddressBound || m_profile->getOutboundDecorator())
        ReplaceProfile();
    sipusage::SipUri fixed;
    fixed.SetHost(m_receivedHost);
    // Keeps the port within 16 bits: 5060 passes unchanged, while -1 and 70000 both become 0 and
    // are not cut to some other port.
    fixed.SetPort(static_cast<uint16_t>(port > 0 && port <= 0xffff ? port : 0));
    m_profile->setOutboundDecorator(std::make_shared<StunMessageDecorator>(fixed));
    m_publicAddressBound = true;
    UpdateContact();
}

// Only lets go of the dialog set; unlike Unregister it does not end it.
void SipUser::ForgetPendingRegistration()
{
    m_pendingRegistration.reset();
}

// Builds a REGISTER without sending it, and remembers its dialog set and Call-ID. Both callers run
// UpdateContact first, because the request is made from the address of record and the profile as
// they are now. An `expires` of 0 asks the registrar to remove the binding.
std::shared_ptr<sipusage::SipMessage> SipUser::MakeRegister(uint32_t expires)
{
    m_pendingRegistration = std::make_shared<VlmAppDialogSet>(m_profile);
    std::shared_ptr<sipusage::SipMessage> request =
        m_stack->makeRegistration(m_aor, m_profile, expires, m_pendingRegistration);
    std::optional<std::string> transport = m_aor.Uri().Params().Get("transport");
    // The Contact names the scheme and transport of the address of record.
    std::vector<std::string> contacts = request->HeaderValues("Contact");
    sipusage::NameAddr contact;
    // Only the first Contact is rewritten, but the header is taken out as a whole, so all its
    // values are added back in their old order. A wildcard or unreadable Contact stays as the
    // stack made it.
    if (!contacts.empty() && sipusage::NameAddr::Parse(contacts.front(), contact) && !contact.IsWildcard()) {
        contact.Uri().SetScheme(m_aor.Uri().Scheme());
        if (transport)
            contact.Uri().Params().Set("transport", *transport);
        contacts.front() = contact.ToString();
        request->RemoveHeader("Contact");
        for (const std::string& value : contacts)
            request->AddHeader("Contact", value);
    }
    request->AddHeader("Allow-Events", m_kpml ? "presence, kpml" : "presence");
    m_registrationCallId = request->CallId();
    sipusage::SipUri registrar;
    // The registrar's address gets the same transport, so that the request leaves on the one the
    // Contact names.
    if (transport && request->GetRequestUri(registrar)) {
        registrar.Params().Set("transport", *transport);
        request->SetRequestUri(registrar.ToString());
    }
    // libre writes the Via itself, with the transport the request leaves on.
    return request;
}

// Returns 0 when a registration is started, refreshed or already on its way, and -2 without a
// stack or in an unknown state. Calling it again while a REGISTER is out therefore sends no second
// one.
int SipUser::Register()
{
    if (!m_stack)
        return -2;
    int state = GetRegistrationState();
    switch (state) {
    case REG_UNREGISTERED:
    case REG_UNREGISTERING:
    case REG_REBINDING:
    case REG_FAILED: {
        UpdateContact();
        // The new REGISTER starts a registration of its own; a removal
        // still under way ends on its own.
        ForgetRegistration();
        m_unregisterRetry = false;
        std::shared_ptr<sipusage::SipMessage> request = MakeRegister(static_cast<uint32_t>(GetRegisterExpiry()));
        // The state is set before sending, so an outcome finds it in place. A rebinding gets a
        // state of its own, which keeps it apart from a first registration.
        SetRegistrationState(state == REG_REBINDING ? REG_REREGISTERING : REG_REGISTERING);
        m_stack->send(request);
        return 0;
    }
    case REG_UNREGISTER_PENDING:
        // The REGISTER already out goes on; the deferred removal is dropped.
        SetRegistrationState(REG_REGISTERING);
        return 0;
    case REG_REGISTERED:
        if (std::shared_ptr<sipusage::ClientRegistration> registration = m_registration.lock()) {
            registration->requestRefresh();
            SetRegistrationState(REG_REFRESHING);
        }
        return 0;
    case REG_REGISTERING:
    case REG_REFRESHING:
        return 0;
    default:
        KQ_DEBUG("RegisterUser: unknown state");
        return -2;
    }
}

// Returns 1 while the removal is still to be completed, 0 when the account counts as unregistered
// at once, and -2 when the state allows no removal. It tries an established registration first,
// then a REGISTER without an answer, then the bare state.
int SipUser::Unregister()
{
    int state = GetRegistrationState();
    if (m_registration) {
        if (!m_stack || (state != REG_REGISTERING && state != REG_REGISTERED && state != REG_REFRESHING))
            return -2;
        std::shared_ptr<sipusage::ClientRegistration> registration = m_registration.lock();
        if (!registration || registration->isTerminated() ||
            (registration->myContacts().empty() && registration->getExpires() == 0)) {
            // Nothing of ours is bound: end the registration without a request.
            if (registration)
                registration->stopRegistering();
            SetRegistrationState(REG_UNREGISTERED);
            return 0;
        }
        registration->removeMyBindings(true);
        SetRegistrationState(REG_UNREGISTERING);
        return 1;
    }
    if (m_pendingRegistration) {
        // The REGISTER not yet answered is dropped; a binding it made anyway
        // is taken back quietly by the stack.
        m_pendingRegistration->end();
        m_pendingRegistration.reset();
        SetRegistrationState(REG_UNREGISTERED);
        return 0;
    }
    // Registering, but with neither object at hand to end: the wish is kept in the state alone,
    // and a Register call before it is carried out cancels it.
    if (state == REG_REGISTERING) {
        SetRegistrationState(REG_UNREGISTER_PENDING);
        return 1;
    }
    m_registrationCallId.clear();
    m_unregisterRetry = false;
    SetRegistrationState(REG_UNREGISTERED);
    return 0;
}

// Removes the binding with a REGISTER of its own instead of through the existing registration,
// which is forgotten first. Returns 0 once the request is handed to the stack; the account then
// waits in REG_UNREGISTERING.
int SipUser::SendUnregistration()
{
    if (!m_stack)
        return -2;
    UpdateContact();
    ForgetRegistration();
    std::shared_ptr<sipusage::SipMessage> request = MakeRegister(0);
    SetRegistrationState(REG_UNREGISTERING);
    m_stack->send(request);
    return 0;
}
