// The dialog usage manager.
#include "sip_usage/usage_manager.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <chrono>

#include "core/local_ip_for_destination.h"
#include "core/log.h"
#include "sip_usage/app_dialog_set.h"
#include "sip_usage/app_dialog_set_factory.h"
#include "sip_usage/base_usage.h"
#include "sip_usage/client_invite_session.h"
#include "sip_usage/client_out_of_dialog_req.h"
#include "sip_usage/client_pager_message.h"
#include "sip_usage/client_publication.h"
#include "sip_usage/client_registration.h"
#include "sip_usage/client_subscription.h"
#include "sip_usage/connection_terminated_handler.h"
#include "sip_usage/datagram_screen.h"
#include "sip_usage/invite_session_handler.h"
#include "sip_usage/libre.h"
#include "sip_usage/libre_message.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/out_of_dialog_handler.h"
#include "sip_usage/server_invite_session.h"
#include "sip_usage/server_out_of_dialog_req.h"
#include "sip_usage/server_pager_message.h"
#include "sip_usage/server_pager_message_handler.h"
#include "sip_usage/server_subscription.h"
#include "sip_usage/server_transaction.h"
#include "sip_usage/shutdown_handler.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/tls_security.h"
#include "sip_usage/token_params.h"

namespace sipusage {

namespace {

// Sizes of libre's hash tables for client transactions, server transactions
// and connections: powers of two a desktop phone does not outgrow. A
// finished transaction stays up to 32 s (Timers H and J), so a burst of
// requests, answered or refused, fills the tables with thousands: a few KB of
// buckets keep their chains short where 32 made every look-up a long walk.
constexpr uint32_t kClientTransactionBuckets = 256;
constexpr uint32_t kServerTransactionBuckets = 256;
constexpr uint32_t kConnectionBuckets = 16;
// Hops a request may take; RFC 3261 8.1.1.6 recommends 70.
constexpr int kMaxForwards = 70;
// How often a graceful shut-down looks whether every usage has ended.
constexpr uint64_t kShutdownPollMs = 50;
// DNS servers read from the system's configuration at most.
constexpr uint32_t kMaxDnsServers = 8;
// How long opening the UDP transport waits for its socket probes to come
// back: they cross the loopback only, but a loaded machine may be slow.
constexpr int kProbeWaitMs = 5000;
// How often the machine's addresses are looked at for new ones (a network
// joined, an address leased): soon enough that a laptop moved to another
// network is reachable again before its registration is refreshed.
constexpr uint64_t kAddressWatchMs = 2000;
// What libre reads of one datagram: a SIP message over UDP may take all of
// the 65,535 octets RFC 3261 18.1.1 allows (libre reads 8 KB by default).
constexpr size_t kUdpReceiveSize = 65535;
// Used when the system's maximum listen queue cannot be read.
constexpr int kFallbackListenQueue = 4096;

const char* const kKnownMethods[] = {"INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "REGISTER", "INFO",
                                     "PRACK", "UPDATE", "SUBSCRIBE", "NOTIFY", "REFER", "MESSAGE", "PUBLISH"};

bool IsKnownMethod(const std::string& method)
{
    for (const char* known : kKnownMethods)
        if (method == known)
            return true;
    return false;
}

std::string Upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Join(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty())
            out += ", ";
        out += item;
    }
    return out;
}

// Whether `address`:`port` can be bound for `type` now.
bool Bindable(TransportType type, const std::string& address, uint16_t port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        return false;
    const int fd = ::socket(AF_INET, (type == TransportType::Udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (type != TransportType::Udp) {
        // A listener may take a port that connections of an earlier run still wait on.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    ::close(fd);
    return bound;
}

// The angle brackets of a name-addr, outside quoted strings: [open, close);
// false for an addr-spec without them.
bool FindBrackets(std::string_view value, size_t& open, size_t& close)
{
    bool quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '<') {
            open = i;
            close = value.find('>', i);
            return close != std::string_view::npos;
        }
    }
    return false;
}

// An address in From, To or Contact that no reading should take: blanks
// inside its angle brackets (an addr-spec has none, RFC 4475 3.1.2.14), or a
// URI with headers outside them (RFC 3261 20.10 asks for brackets there,
// RFC 4475 3.1.2.13).
bool MalformedAddress(std::string_view value)
{
    size_t open = 0, close = 0;
    if (FindBrackets(value, open, close))
        return value.substr(open, close - open).find_first_of(" \t") != std::string_view::npos;
    return value.substr(0, value.find(';')).find('?') != std::string_view::npos;
}

// Whether an Accept value lets an answer carry `type` ("type/subtype").
bool Accepts(const std::vector<std::string>& ranges, const std::string& type)
{
    const std::string major = type.substr(0, type.find('/'));
    for (const std::string& range : ranges) {
        std::string media = ToLower(Trim(std::string_view(range).substr(0, range.find(';'))));
        media.erase(std::remove_if(media.begin(), media.end(), [](char c) { return c == ' ' || c == '\t'; }),
                    media.end());
        if (media == "*/*" || media == type || media == major + "/*")
            return true;
    }
    return false;
}

std::string DefaultLocalAddress()
{
    struct sa address;
    char text[64] = {0};
    if (net_default_source_addr_get(AF_INET, &address) == 0 && sa_ntop(&address, text, sizeof text) == 0 &&
        std::strcmp(text, "0.0.0.0") != 0)
        return text;
    return "127.0.0.1";
}

}  // namespace

UsageManager::UsageManager(std::shared_ptr<MasterProfile> masterProfile)
    : UsageManager(std::move(masterProfile), Options())
{
}

UsageManager::UsageManager(std::shared_ptr<MasterProfile> masterProfile, Options options)
    : m_masterProfile(std::move(masterProfile)), m_options(std::move(options))
{
    if (!m_masterProfile)
        m_masterProfile = std::make_shared<MasterProfile>();
    m_localAddress = m_options.localAddress;
}

UsageManager::~UsageManager()
{
    m_thread.Stop([this] { Teardown(); });
}

bool UsageManager::start()
{
    return m_thread.Start([this] { return Setup(); });
}

bool UsageManager::Setup()
{
    if (m_localAddress.empty()) {
        const std::vector<std::string> addresses = LocalAddresses();
        m_localAddress = addresses.empty() ? DefaultLocalAddress() : addresses.front();
    }
    struct sa servers[kMaxDnsServers];
    uint32_t count = 0;
    if (m_options.dnsServers.empty()) {
        char domain[256] = {0};
        count = kMaxDnsServers;
        if (dns_srv_get(domain, sizeof domain, servers, &count) != 0)
            count = 0;
    } else {
        for (const std::string& server : m_options.dnsServers) {
            if (count == kMaxDnsServers)
                break;
            if (sa_decode(&servers[count], server.c_str(), server.size()) == 0)
                ++count;
            else
                KQ_WARNING("UsageManager: bad DNS server " << server);
        }
    }
    int err = dnsc_alloc(&m_dnsc, nullptr, servers, count);
    if (err) {
        KQ_ERR("UsageManager: DNS client not made: " << err);
        return false;
    }
    std::string userAgent = m_masterProfile->getUserAgent();
    err = sip_alloc(&m_sip, m_dnsc, kClientTransactionBuckets, kServerTransactionBuckets, kConnectionBuckets,
                    userAgent.empty() ? nullptr : userAgent.c_str(), nullptr, nullptr);
    if (err) {
        KQ_ERR("UsageManager: SIP stack not made: " << err);
        m_dnsc = static_cast<struct dnsc*>(mem_deref(m_dnsc));
        return false;
    }
    err = sip_listen(&m_requestListener, m_sip, true, &UsageManager::OnRequest, this);
    err |= sip_listen(&m_responseListener, m_sip, false, &UsageManager::OnResponse, this);
    if (err) {
        KQ_ERR("UsageManager: listeners not added: " << err);
        Teardown();
        return false;
    }
    KQ_INFO("UsageManager: started on " << m_localAddress);
    return true;
}

void UsageManager::Teardown()
{
    m_stopped = true;
    m_shutdownTimer.Cancel();
    m_addressTimer.Cancel();
    // Usages release their libre objects before the stack goes.
    std::map<uint64_t, std::shared_ptr<BaseUsage>> usages;
    usages.swap(m_usages);
    for (auto& entry : usages)
        entry.second->terminate();
    usages.clear();
    m_dialogs.clear();
    if (m_udp)
        m_udp->Detach();
    m_requestListener = static_cast<struct sip_lsnr*>(mem_deref(m_requestListener));
    m_responseListener = static_cast<struct sip_lsnr*>(mem_deref(m_responseListener));
    if (m_sip) {
        sip_close(m_sip, true);
        m_sip = static_cast<struct sip*>(mem_deref(m_sip));
    }
    {
        std::lock_guard<std::mutex> lock(m_securityMutex);
        m_security.reset();
    }
    m_dnsc = static_cast<struct dnsc*>(mem_deref(m_dnsc));
}

std::vector<std::string> UsageManager::LocalAddresses() const
{
    std::vector<std::string> found;
    if (m_options.addressSource) {
        found = m_options.addressSource();
    } else if (struct ifaddrs* list = nullptr; ::getifaddrs(&list) == 0) {
        for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
                continue;
            char text[INET_ADDRSTRLEN] = {0};
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
                found.emplace_back(text);
        }
        ::freeifaddrs(list);
    }
    // The default route's address first: libre sends from the first
    // transport of a kind, and that one reaches the most peers.
    const std::string preferred = DefaultLocalAddress();
    std::vector<std::string> ordered;
    auto add = [&ordered](const std::string& address) {
        if (!address.empty() && std::find(ordered.begin(), ordered.end(), address) == ordered.end())
            ordered.push_back(address);
    };
    if (std::find(found.begin(), found.end(), preferred) != found.end())
        add(preferred);
    for (const std::string& address : found)
        if (address.rfind("127.", 0) != 0)
            add(address);
    for (const std::string& address : found)
        add(address);
    return ordered;
}

uint16_t UsageManager::AddTransportOn(TransportType type, const std::string& address, uint16_t port)
{
    struct sa local;
    if (sa_set_str(&local, address.c_str(), port) != 0) {
        KQ_ERR("UsageManager: bad local address " << address);
        return 0;
    }
    int err = 0;
    if (type == TransportType::Tls) {
        TlsSecurity* security = EnsureSecurity();
        if (!security)
            return 0;
        err = sip_transp_add(m_sip, SIP_TRANSP_TLS, &local, security->Context());
    } else {
        err = sip_transp_add(m_sip, static_cast<enum sip_transp>(LibreTransport(type)), &local);
    }
    if (err) {
        KQ_WARNING("UsageManager: " << TransportName(type) << " transport on " << address << ":" << port
                                    << " not opened: " << std::strerror(err));
        return 0;
    }
    uint16_t bound = port;
    struct sa actual;
    // Asked for any port, this is the first transport of its kind: libre names it first.
    if (bound == 0 &&
        sip_transp_laddr(m_sip, &actual, static_cast<enum sip_transp>(LibreTransport(type)), nullptr) == 0)
        bound = sa_port(&actual);
    m_boundAddresses[static_cast<int>(type)].push_back(address);
    KQ_INFO("UsageManager: " << TransportName(type) << " transport on " << address << ":" << bound);
    return bound;
}

uint16_t UsageManager::addTransport(TransportType type, uint16_t port)
{
    uint16_t bound = 0;
    runSync([&] {
        if (!m_sip)
            return;
        const bool everyAddress = m_options.localAddress.empty();
        const std::vector<std::string> addresses =
            everyAddress ? LocalAddresses() : std::vector<std::string>{m_localAddress};
        if (addresses.empty()) {
            KQ_ERR("UsageManager: no local address for the " << TransportName(type) << " transport");
            return;
        }
        // A port one of the addresses cannot have is no port for this phone:
        // the caller tries the next one.
        if (port != 0) {
            for (const std::string& address : addresses) {
                if (!Bindable(type, address, port)) {
                    KQ_WARNING("UsageManager: " << TransportName(type) << " port " << port << " is in use on "
                                                << address);
                    return;
                }
            }
        }
        for (const std::string& address : addresses) {
            const uint16_t got = AddTransportOn(type, address, bound != 0 ? bound : port);
            if (got == 0 && bound == 0)
                return;
            if (bound == 0)
                bound = got;
        }
        m_ports[static_cast<int>(type)] = bound;
        if (type == TransportType::Udp && !m_udp) {
            // STUN goes out of the first transport: the default route's address.
            struct sa actual;
            if (sip_transp_laddr(m_sip, &actual, SIP_TRANSP_UDP, nullptr) == 0) {
                m_udp = std::make_unique<UdpTransport>(*this);
                m_udp->SetLocal(TupleFromLibre(&actual, SIP_TRANSP_UDP));
            }
        }
        for (const std::string& address : m_boundAddresses[static_cast<int>(type)])
            TuneTransport(type, address, bound);
        if (everyAddress && !m_addressTimer.Running())
            m_addressTimer.Start(kAddressWatchMs, [this] { WatchAddresses(); });
    });
    if (type == TransportType::Udp && bound != 0) {
        // Neither STUN tests nor large messages may come before the probes
        // have shown every socket.
        std::unique_lock<std::mutex> lock(m_probesMutex);
        if (!m_probesAnswered.wait_for(lock, std::chrono::milliseconds(kProbeWaitMs),
                                       [this] { return m_probesPending == 0; }))
            KQ_WARNING("UsageManager: " << m_probesPending << " UDP sockets not shown by their probes");
        lock.unlock();
        if (m_udp && !m_udp->IsAttached())
            KQ_WARNING("UsageManager: the STUN hook found no UDP socket");
    }
    return bound;
}

void UsageManager::TuneTransport(TransportType type, const std::string& address, uint16_t port)
{
    if (type == TransportType::Udp)
        SendSocketProbe(address, port);
    else
        WidenListenQueues(port);
    if (m_options.signalDscp >= 0)
        ApplyDscp(port, type == TransportType::Udp);
}

void UsageManager::SendSocketProbe(const std::string& address, uint16_t port)
{
    uint8_t random[16];
    rand_bytes(random, sizeof random);
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (uint8_t byte : random) {
        token += kHex[byte >> 4];
        token += kHex[byte & 0x0f];
    }
    struct sa self;
    if (sa_set_str(&self, address.c_str(), port) != 0)
        return;
    if (sa_is_any(&self))
        sa_set_str(&self, "127.0.0.1", port);
    char host[64] = {0};
    sa_ntop(&self, host, sizeof host);
    std::string where = std::string(host) + ":" + std::to_string(port);
    std::string text = "OPTIONS sip:probe@" + where + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " + where + ";branch=z9hG4bK" +
                       token + "\r\n" + "From: <sip:probe@" + where + ">;tag=" + token + "\r\n" + "To: <sip:probe@" +
                       where + ">\r\n" + "Call-ID: " + token + "\r\n" +
                       "CSeq: 1 OPTIONS\r\nMax-Forwards: 0\r\nContent-Length: 0\r\n\r\n";
    struct mbuf* mb = mbuf_alloc(text.size());
    if (!mb)
        return;
    mbuf_write_str(mb, text.c_str());
    mb->pos = 0;
    m_probes[token] = address;
    {
        std::lock_guard<std::mutex> lock(m_probesMutex);
        ++m_probesPending;
    }
    int err = sip_send(m_sip, nullptr, SIP_TRANSP_UDP, &self, mb);
    if (err) {
        KQ_WARNING("UsageManager: socket probe to " << where << " not sent: " << err);
        m_probes.erase(token);
        ProbeDone();
    }
    mem_deref(mb);
}

bool UsageManager::TakeSocketProbe(const struct sip_msg* msg)
{
    if (m_probes.empty() || msg->tp != SIP_TRANSP_UDP || !msg->sock || !msg->callid.p ||
        sa_port(&msg->src) != getTransportPort(TransportType::Udp))
        return false;
    auto probe = m_probes.find(std::string(msg->callid.p, msg->callid.l));
    if (probe == m_probes.end())
        return false;
    auto* socket = static_cast<struct udp_sock*>(msg->sock);
    udp_rxsz_set(socket, kUdpReceiveSize);
    ScreenSipSocket(socket);
    if (m_udp && !m_udp->IsAttached() && probe->second == m_udp->Local().address)
        m_udp->Attach(socket);
    m_probes.erase(probe);
    ProbeDone();
    return true;
}

void UsageManager::ProbeDone()
{
    std::lock_guard<std::mutex> lock(m_probesMutex);
    if (--m_probesPending == 0)
        m_probesAnswered.notify_all();
}

void UsageManager::WatchAddresses()
{
    if (m_stopped || !m_sip)
        return;
    const std::vector<std::string> addresses = LocalAddresses();
    for (TransportType type : {TransportType::Udp, TransportType::Tcp, TransportType::Tls}) {
        const uint16_t port = m_ports[static_cast<int>(type)].load();
        if (port == 0)
            continue;
        // An address that went away keeps its socket: it works again when the address comes back.
        std::vector<std::string>& bound = m_boundAddresses[static_cast<int>(type)];
        for (const std::string& address : addresses)
            if (std::find(bound.begin(), bound.end(), address) == bound.end() && AddTransportOn(type, address, port) != 0)
                TuneTransport(type, address, port);
    }
    m_addressTimer.Start(kAddressWatchMs, [this] { WatchAddresses(); });
}

std::vector<std::string> UsageManager::getBoundAddresses(TransportType type) const
{
    return m_boundAddresses[static_cast<int>(type)];
}

bool UsageManager::isLocalAddress(const std::string& address) const
{
    if (EqualsNoCase(address, m_localAddress))
        return true;
    for (const std::vector<std::string>& bound : m_boundAddresses)
        if (std::find(bound.begin(), bound.end(), address) != bound.end())
            return true;
    return false;
}

std::string UsageManager::localAddressFor(const SipMessage& request) const
{
    const std::string& arrivedOn = request.Destination().address;
    if (!arrivedOn.empty() && arrivedOn != "0.0.0.0" && isLocalAddress(arrivedOn))
        return arrivedOn;
    return localAddressTowards(request.Source().address, request.Source().transport);
}

std::string UsageManager::localAddressTowards(const std::string& destination, TransportType type) const
{
    const std::vector<std::string>& bound = m_boundAddresses[static_cast<int>(type)];
    if (bound.empty())
        return m_localAddress;
    in_addr remote{};
    if (::inet_pton(AF_INET, destination.c_str(), &remote) == 1) {
        // Only the route matters to the look-up, not the port.
        const uint32_t local = GetLocalIpForDestination(remote.s_addr, 5060, 0);
        char text[INET_ADDRSTRLEN] = {0};
        in_addr address{};
        address.s_addr = local;
        if (local != 0 && ::inet_ntop(AF_INET, &address, text, sizeof text) &&
            std::find(bound.begin(), bound.end(), text) != bound.end())
            return text;
    }
    return bound.front();
}

void UsageManager::ForEachSocketOn(uint16_t port, bool datagram, const std::function<void(int)>& apply) const
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    while (struct dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || fd < 0 || fd == ::dirfd(folder))
            continue;
        int socketType = 0;
        socklen_t length = sizeof socketType;
        if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &socketType, &length) != 0)
            continue;
        if (socketType != (datagram ? SOCK_DGRAM : SOCK_STREAM))
            continue;
        sockaddr_in local{};
        length = sizeof local;
        if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port)
            continue;
        char address[INET_ADDRSTRLEN] = {0};
        ::inet_ntop(AF_INET, &local.sin_addr, address, sizeof address);
        if (isLocalAddress(address))
            apply(static_cast<int>(fd));
    }
    ::closedir(folder);
}

void UsageManager::ApplyDscp(uint16_t port, bool datagram) const
{
    int tos = m_options.signalDscp << 2;
    ForEachSocketOn(port, datagram, [&](int fd) {
        if (::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0)
            KQ_DEBUG("UsageManager: DSCP " << m_options.signalDscp << " on port " << port);
    });
}

void UsageManager::WidenListenQueues(uint16_t port) const
{
    // The system's maximum: a larger figure would be cut to it anyway.
    int queue = kFallbackListenQueue;
    if (FILE* file = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
        int value = 0;
        if (std::fscanf(file, "%d", &value) == 1 && value > 0)
            queue = value;
        std::fclose(file);
    }
    ForEachSocketOn(port, false, [&](int fd) {
        int listening = 0;
        socklen_t length = sizeof listening;
        // Listening again on a listening socket only changes its queue.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening &&
            ::listen(fd, queue) != 0)
            KQ_WARNING("UsageManager: listen queue of port " << port << " not widened: " << std::strerror(errno));
    });
}

uint16_t UsageManager::getTransportPort(TransportType type) const
{
    return m_ports[static_cast<int>(type)].load();
}

TlsSecurity* UsageManager::Security() const
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    return m_security.get();
}

TlsSecurity* UsageManager::EnsureSecurity()
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_security) {
        auto made = std::make_unique<TlsSecurity>();
        if (!made->Create(m_options.tlsCommonName))
            return nullptr;
        m_security = std::move(made);
    }
    return m_security.get();
}

int UsageManager::addRootCertificates(const char* pem, size_t size)
{
    // No wait for the SIP thread: OpenSSL locks the certificate store itself.
    TlsSecurity* security = EnsureSecurity();
    return security ? security->AddRootCertificates(pem, size) : 0;
}

void UsageManager::setClientRegistrationHandler(ClientRegistrationHandler* handler)
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    m_registrationHandler = handler;
}

void UsageManager::setInviteSessionHandler(InviteSessionHandler* handler)
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    m_inviteHandler = handler;
}

InviteSessionHandler* UsageManager::inviteSessionHandler() const
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    return m_inviteHandler;
}

void UsageManager::addClientSubscriptionHandler(const std::string& event, ClientSubscriptionHandler* handler)
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    m_clientSubscriptionHandlers[ToLower(event)] = handler;
}

void UsageManager::addServerSubscriptionHandler(const std::string& event, ServerSubscriptionHandler* handler)
{
    {
        std::lock_guard<std::mutex> lock(m_handlersMutex);
        m_serverSubscriptionHandlers[ToLower(event)] = handler;
    }
    if (ToLower(event) != "refer")
        m_masterProfile->addAllowedEvent(event);
}

void UsageManager::addClientPublicationHandler(const std::string& event, ClientPublicationHandler* handler)
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    m_publicationHandlers[ToLower(event)] = handler;
}

void UsageManager::setClientPagerMessageHandler(ClientPagerMessageHandler* handler)
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    m_clientPagerHandler = handler;
}

void UsageManager::setServerPagerMessageHandler(ServerPagerMessageHandler* handler)
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    m_serverPagerHandler = handler;
}

ClientSubscriptionHandler* UsageManager::clientSubscriptionHandler(const std::string& event) const
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    auto it = m_clientSubscriptionHandlers.find(ToLower(event));
    return it == m_clientSubscriptionHandlers.end() ? nullptr : it->second;
}

ServerSubscriptionHandler* UsageManager::serverSubscriptionHandler(const std::string& event) const
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    auto it = m_serverSubscriptionHandlers.find(ToLower(event));
    return it == m_serverSubscriptionHandlers.end() ? nullptr : it->second;
}

ClientPublicationHandler* UsageManager::clientPublicationHandler(const std::string& event) const
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    auto it = m_publicationHandlers.find(ToLower(event));
    return it == m_publicationHandlers.end() ? nullptr : it->second;
}

ClientPagerMessageHandler* UsageManager::clientPagerMessageHandler() const
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    return m_clientPagerHandler;
}

ServerPagerMessageHandler* UsageManager::serverPagerMessageHandler() const
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    return m_serverPagerHandler;
}

void UsageManager::addOutOfDialogHandler(const std::string& method, OutOfDialogHandler* handler)
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    m_outOfDialogHandlers[Upper(method)] = handler;
}

void UsageManager::registerForConnectionTermination(ConnectionTerminatedHandler* handler)
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    m_connectionHandlers.push_back(handler);
}

void UsageManager::setAppDialogSetFactory(std::shared_ptr<AppDialogSetFactory> factory)
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    m_dialogSetFactory = std::move(factory);
}

ClientRegistrationHandler* UsageManager::clientRegistrationHandler() const
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    return m_registrationHandler;
}

OutOfDialogHandler* UsageManager::outOfDialogHandler(const std::string& method) const
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    auto it = m_outOfDialogHandlers.find(Upper(method));
    return it == m_outOfDialogHandlers.end() ? nullptr : it->second;
}

void UsageManager::runOnSipThread(std::function<void()> job)
{
    if (m_thread.IsSipThread()) {
        job();
        return;
    }
    if (!m_thread.Post(std::move(job)))
        KQ_DEBUG("UsageManager: SIP thread not running; job dropped");
}

bool UsageManager::runSync(const std::function<void()>& job)
{
    return m_thread.RunSync(job);
}

TransportType UsageManager::GuessTransport(const SipUri& target, const UserProfile& profile) const
{
    std::optional<SipUri> proxy = profile.getOutboundProxy();
    const SipUri& next = proxy ? *proxy : target;
    if (next.Scheme() == "sips")
        return TransportType::Tls;
    if (std::optional<std::string> name = next.Params().Get("transport"))
        if (std::optional<TransportType> type = TransportFromName(*name))
            return *type;
    return TransportType::Udp;
}

NameAddr UsageManager::MakeContact(const UserProfile& profile, TransportType transport,
                                   const std::string& localAddress) const
{
    SipUri uri;
    uri.SetScheme("sip");
    uri.SetUser(profile.getDefaultFrom().Uri().User());
    uri.SetHost(localAddress.empty() ? m_localAddress : localAddress);
    uri.SetPort(getTransportPort(transport));
    if (transport != TransportType::Udp)
        uri.Params().Set("transport", ToLower(TransportName(transport)));
    if (std::optional<SipUri> override = profile.getOverrideHostAndPort()) {
        uri.SetHost(override->Host());
        uri.SetPort(override->Port());
    }
    return NameAddr(uri);
}

void UsageManager::CompleteContact(SipMessage& request, const TransportTuple& local, const Profile* profile) const
{
    std::vector<std::string> contacts = request.HeaderValues("Contact");
    if (contacts.empty())
        return;
    NameAddr first;
    if (!NameAddr::Parse(contacts.front(), first) || first.IsWildcard())
        return;
    std::optional<SipUri> override = profile ? profile->getOverrideHostAndPort() : std::nullopt;
    if (override) {
        if (EqualsNoCase(first.Uri().Host(), override->Host()))
            return;
    }
    // Only a Contact the layer made names an address of ours; address and
    // port follow the way the request really takes.
    if (override || !isLocalAddress(first.Uri().Host()))
        return;
    if (first.Uri().Port() == local.port && EqualsNoCase(first.Uri().Host(), local.address))
        return;
    first.Uri().SetHost(local.address);
    first.Uri().SetPort(local.port);
    contacts.front() = first.ToString();
    request.RemoveHeader("Contact");
    for (const std::string& contact : contacts)
        request.AddHeader("Contact", contact);
}

std::shared_ptr<SipMessage> UsageManager::MakeRequest(const std::string& method, const SipUri& requestUri,
                                                      const NameAddr& to, const UserProfile& profile,
                                                      TransportType transport) const
{
    auto request = std::make_shared<SipMessage>(SipMessage::MakeRequest(method, requestUri.ToString()));
    NameAddr from = profile.getDefaultFrom();
    from.Params().Remove("tag");
    from.SetTag(RandomHex(8));
    NameAddr toAddress = to;
    toAddress.Params().Remove("tag");
    request->AddHeader("Max-Forwards", std::to_string(kMaxForwards));
    request->AddHeader("To", toAddress.ToString());
    request->AddHeader("From", from.ToString());
    request->AddHeader("Call-ID", RandomHex(16));
    request->AddHeader("CSeq", "1 " + method);
    request->AddHeader("Contact", MakeContact(profile, transport).ToString());
    std::string userAgent = profile.getUserAgent();
    if (!userAgent.empty())
        request->AddHeader("User-Agent", userAgent);
    return request;
}

std::shared_ptr<AppDialogSet> UsageManager::PrepareDialogSet(std::shared_ptr<AppDialogSet> dialogSet,
                                                             const std::shared_ptr<UserProfile>& profile)
{
    if (!dialogSet)
        dialogSet = std::make_shared<AppDialogSet>();
    std::lock_guard<std::mutex> lock(dialogSet->m_mutex);
    dialogSet->m_manager = this;
    if (!dialogSet->m_profile)
        dialogSet->m_profile = profile;
    return dialogSet;
}

void UsageManager::KeepDraft(const std::shared_ptr<SipMessage>& draft, const std::shared_ptr<BaseUsage>& usage)
{
    std::lock_guard<std::mutex> lock(m_draftsMutex);
    m_drafts[draft.get()] = usage;
}

std::shared_ptr<SipMessage> UsageManager::makeRegistration(const NameAddr& target,
                                                           std::shared_ptr<UserProfile> profile,
                                                           uint32_t registrationTime,
                                                           std::shared_ptr<AppDialogSet> dialogSet)
{
    if (!profile)
        profile = m_masterProfile;
    SipUri registrar;
    registrar.SetScheme(target.Uri().Scheme().empty() ? "sip" : target.Uri().Scheme());
    registrar.SetHost(target.Uri().Host());
    registrar.SetPort(target.Uri().Port());
    std::shared_ptr<SipMessage> request =
        MakeRequest("REGISTER", registrar, target, *profile, GuessTransport(target.Uri(), *profile));
    // The address of record is both From and To of a REGISTER.
    NameAddr from = target;
    from.Params().Remove("tag");
    NameAddr madeFrom;
    NameAddr::Parse(*request->Header("From"), madeFrom);
    from.SetTag(madeFrom.Tag());
    request->SetHeader("From", from.ToString());
    request->AddHeader("Expires", std::to_string(registrationTime));
    dialogSet = PrepareDialogSet(std::move(dialogSet), profile);
    auto usage = ClientRegistration::Create(*this, profile, dialogSet);
    KeepDraft(request, usage);
    return request;
}

std::shared_ptr<SipMessage> UsageManager::makeInviteSession(const NameAddr& target,
                                                            std::shared_ptr<UserProfile> profile,
                                                            const MessageBody& offer,
                                                            std::shared_ptr<AppDialogSet> dialogSet)
{
    if (!profile)
        profile = m_masterProfile;
    std::shared_ptr<SipMessage> request =
        MakeRequest("INVITE", target.Uri(), target, *profile, GuessTransport(target.Uri(), *profile));
    SipMessage options = MakeOptionsAnswer();
    if (const std::string* allow = options.Header("Allow"))
        request->AddHeader("Allow", *allow);
    if (const std::string* supported = options.Header("Supported"))
        request->AddHeader("Supported", *supported);
    offer.Into(*request);
    dialogSet = PrepareDialogSet(std::move(dialogSet), profile);
    auto usage = ClientInviteSession::Create(*this, profile, dialogSet);
    KeepDraft(request, usage);
    return request;
}

std::shared_ptr<SipMessage> UsageManager::makeInviteSessionFromRefer(const SipMessage& refer,
                                                                     ServerSubscriptionHandle subscription,
                                                                     const MessageBody& offer,
                                                                     std::shared_ptr<UserProfile> profile,
                                                                     std::shared_ptr<AppDialogSet> dialogSet)
{
    NameAddr referTo;
    const std::string* value = refer.Header("Refer-To");
    if (!value || !NameAddr::Parse(*value, referTo))
        return nullptr;
    std::string headers = referTo.Uri().Headers();
    referTo.Uri().SetHeaders("");
    referTo.Params() = ParamList();
    std::shared_ptr<SipMessage> request = makeInviteSession(referTo, profile, offer, dialogSet);
    // Headers the Refer-To URI carries go into the INVITE (RFC 3515 2.1),
    // those that identify or route it excepted.
    for (std::string_view pair : SplitOutsideQuotes(headers, '&')) {
        size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string name = Unescape(pair.substr(0, equals));
        std::string text = Unescape(pair.substr(equals + 1));
        if (EqualsNoCase(name, "Replaces") || EqualsNoCase(name, "Subject") || EqualsNoCase(name, "Priority") ||
            EqualsNoCase(name, "Accept-Contact"))
            request->AddHeader(name, text);
    }
    if (const std::string* referredBy = refer.Header("Referred-By"))
        request->AddHeader("Referred-By", *referredBy);
    std::shared_ptr<BaseUsage> usage;
    {
        std::lock_guard<std::mutex> lock(m_draftsMutex);
        auto it = m_drafts.find(request.get());
        if (it != m_drafts.end())
            usage = it->second;
    }
    if (auto session = std::dynamic_pointer_cast<ClientInviteSession>(usage))
        session->setReferSubscription(subscription);
    return request;
}

std::shared_ptr<SipMessage> UsageManager::makeSubscription(const NameAddr& target, std::shared_ptr<UserProfile> profile,
                                                           const std::string& event, uint32_t subscriptionTime,
                                                           std::shared_ptr<AppDialogSet> dialogSet)
{
    if (!profile)
        profile = m_masterProfile;
    std::shared_ptr<SipMessage> request =
        MakeRequest("SUBSCRIBE", target.Uri(), target, *profile, GuessTransport(target.Uri(), *profile));
    request->AddHeader("Event", event);
    request->AddHeader("Expires", std::to_string(subscriptionTime));
    dialogSet = PrepareDialogSet(std::move(dialogSet), profile);
    TokenParams parsed;
    TokenParams::Parse(event, parsed);
    auto usage = ClientSubscription::Create(*this, profile, dialogSet, ToLower(parsed.Value()));
    KeepDraft(request, usage);
    return request;
}

std::shared_ptr<SipMessage> UsageManager::makePublication(const NameAddr& target, std::shared_ptr<UserProfile> profile,
                                                          const MessageBody& body, const std::string& event,
                                                          uint32_t expires, std::shared_ptr<AppDialogSet> dialogSet)
{
    if (!profile)
        profile = m_masterProfile;
    std::shared_ptr<SipMessage> request =
        MakeRequest("PUBLISH", target.Uri(), target, *profile, GuessTransport(target.Uri(), *profile));
    request->RemoveHeader("Contact");
    request->AddHeader("Event", event);
    request->AddHeader("Expires", std::to_string(expires));
    body.Into(*request);
    dialogSet = PrepareDialogSet(std::move(dialogSet), profile);
    auto usage = ClientPublication::Create(*this, profile, dialogSet, ToLower(event));
    KeepDraft(request, usage);
    return request;
}

ClientPagerMessageHandle UsageManager::makePagerMessage(const NameAddr& target, std::shared_ptr<UserProfile> profile,
                                                        std::shared_ptr<AppDialogSet> dialogSet)
{
    if (!profile)
        profile = m_masterProfile;
    std::shared_ptr<SipMessage> request =
        MakeRequest("MESSAGE", target.Uri(), target, *profile, GuessTransport(target.Uri(), *profile));
    request->RemoveHeader("Contact");
    dialogSet = PrepareDialogSet(std::move(dialogSet), profile);
    auto usage = ClientPagerMessage::Create(*this, profile, dialogSet, target);
    SipMessage copy = *request;
    // Posted before any page, so the queue is in place when pages come.
    runOnSipThread([this, usage, copy] {
        if (m_shuttingDown || m_stopped)
            return;
        RegisterUsage(usage);
        usage->start(copy);
    });
    return ClientPagerMessageHandle(usage);
}

std::shared_ptr<SipMessage> UsageManager::makeOutOfDialogRequest(const NameAddr& target,
                                                                 std::shared_ptr<UserProfile> profile,
                                                                 const std::string& method,
                                                                 std::shared_ptr<AppDialogSet> dialogSet)
{
    if (!profile)
        profile = m_masterProfile;
    std::shared_ptr<SipMessage> request =
        MakeRequest(Upper(method), target.Uri(), target, *profile, GuessTransport(target.Uri(), *profile));
    dialogSet = PrepareDialogSet(std::move(dialogSet), profile);
    auto usage = ClientOutOfDialogReq::Create(*this, profile, dialogSet);
    KeepDraft(request, usage);
    return request;
}

void UsageManager::send(std::shared_ptr<SipMessage> request)
{
    if (!request)
        return;
    std::shared_ptr<BaseUsage> usage;
    {
        std::lock_guard<std::mutex> lock(m_draftsMutex);
        auto it = m_drafts.find(request.get());
        if (it != m_drafts.end()) {
            usage = it->second;
            m_drafts.erase(it);
        }
    }
    if (!usage) {
        KQ_WARNING("UsageManager: send of a request that no make operation made: " << request->Brief());
        return;
    }
    SipMessage copy = *request;
    runOnSipThread([this, usage, copy] {
        if (m_shuttingDown || m_stopped) {
            KQ_INFO("UsageManager: shutting down; " << copy.Brief() << " not sent");
            return;
        }
        RegisterUsage(usage);
        usage->sendInitialRequest(copy);
    });
}

void UsageManager::RegisterUsage(const std::shared_ptr<BaseUsage>& usage)
{
    m_usages[usage->getId()] = usage;
}

void UsageManager::forgetUsage(BaseUsage& usage)
{
    for (auto it = m_dialogs.begin(); it != m_dialogs.end();) {
        auto& list = it->second;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const std::weak_ptr<BaseUsage>& weak) {
                                      std::shared_ptr<BaseUsage> other = weak.lock();
                                      return !other || other.get() == &usage;
                                  }),
                   list.end());
        if (list.empty())
            it = m_dialogs.erase(it);
        else
            ++it;
    }
    for (auto it = m_pendingSubscriptions.begin(); it != m_pendingSubscriptions.end();) {
        std::shared_ptr<BaseUsage> other = it->second.lock();
        if (!other || other.get() == &usage)
            it = m_pendingSubscriptions.erase(it);
        else
            ++it;
    }
    for (auto it = m_clientInvites.begin(); it != m_clientInvites.end();) {
        std::shared_ptr<BaseUsage> other = it->second.lock();
        if (!other || other.get() == &usage)
            it = m_clientInvites.erase(it);
        else
            ++it;
    }
    m_usages.erase(usage.getId());
}

void UsageManager::addPendingSubscription(const std::string& callId, const std::string& fromTag,
                                          const std::shared_ptr<BaseUsage>& usage)
{
    m_pendingSubscriptions[{callId, fromTag}] = usage;
}

std::shared_ptr<BaseUsage> UsageManager::FindInviteSession(const DialogId& id) const
{
    auto it = m_dialogs.find(id);
    if (it == m_dialogs.end())
        return nullptr;
    for (const std::weak_ptr<BaseUsage>& weak : it->second)
        if (std::shared_ptr<BaseUsage> usage = weak.lock())
            if (!usage->isTerminated() && std::dynamic_pointer_cast<InviteSession>(usage))
                return usage;
    return nullptr;
}

std::shared_ptr<BaseUsage> UsageManager::FindUsageFor(const DialogId& id, const SipMessage& request) const
{
    auto it = m_dialogs.find(id);
    if (it != m_dialogs.end()) {
        for (const std::weak_ptr<BaseUsage>& weak : it->second)
            if (std::shared_ptr<BaseUsage> usage = weak.lock())
                if (!usage->isTerminated() && usage->takesRequest(request))
                    return usage;
    }
    if (request.Method() == "NOTIFY") {
        // The first NOTIFY of a subscription may come before (or instead of) the 2xx.
        auto pending = m_pendingSubscriptions.find({id.callId, id.localTag});
        if (pending != m_pendingSubscriptions.end())
            if (std::shared_ptr<BaseUsage> usage = pending->second.lock())
                if (!usage->isTerminated() && usage->takesRequest(request))
                    return usage;
    }
    return nullptr;
}

void UsageManager::addClientInvite(const std::string& callId, const std::string& fromTag,
                                   const std::shared_ptr<BaseUsage>& usage)
{
    m_clientInvites[{callId, fromTag}] = usage;
}

InviteSessionHandle UsageManager::findInviteSession(const std::string& replaces) const
{
    TokenParams parsed;
    if (!TokenParams::Parse(replaces, parsed))
        return InviteSessionHandle();
    std::optional<std::string> toTag = parsed.Params().Get("to-tag");
    std::optional<std::string> fromTag = parsed.Params().Get("from-tag");
    if (!toTag || !fromTag)
        return InviteSessionHandle();
    auto it = m_dialogs.find(DialogId{parsed.Value(), *toTag, *fromTag});
    if (it == m_dialogs.end())
        return InviteSessionHandle();
    for (const std::weak_ptr<BaseUsage>& weak : it->second)
        if (auto session = std::dynamic_pointer_cast<InviteSession>(weak.lock()))
            if (!session->isTerminated())
                return InviteSessionHandle(session);
    return InviteSessionHandle();
}

std::shared_ptr<BaseUsage> UsageManager::FindDialogUsage(const DialogId& id) const
{
    auto it = m_dialogs.find(id);
    if (it == m_dialogs.end())
        return nullptr;
    for (const std::weak_ptr<BaseUsage>& weak : it->second)
        if (std::shared_ptr<BaseUsage> usage = weak.lock())
            if (!usage->isTerminated())
                return usage;
    return nullptr;
}

void UsageManager::addDialogUsage(const DialogId& id, const std::shared_ptr<BaseUsage>& usage)
{
    m_dialogs[id].push_back(usage);
}

void UsageManager::endDialogSet(AppDialogSet* dialogSet)
{
    runOnSipThread([this, dialogSet] {
        std::vector<std::shared_ptr<BaseUsage>> members;
        for (auto& entry : m_usages)
            if (entry.second->getAppDialogSet().get() == dialogSet)
                members.push_back(entry.second);
        for (auto& usage : members)
            if (!usage->isTerminated())
                usage->dialogSetEnded();
    });
}

void UsageManager::notifyConnectionTerminated(const TransportTuple& flow)
{
    std::vector<ConnectionTerminatedHandler*> handlers;
    {
        std::lock_guard<std::mutex> lock(m_handlersMutex);
        handlers = m_connectionHandlers;
    }
    KQ_INFO("UsageManager: connection terminated: " << flow.ToString());
    for (ConnectionTerminatedHandler* handler : handlers)
        handler->onConnectionTerminated(flow);
}

SipMessage UsageManager::MakeOptionsAnswer() const
{
    SipMessage answer = SipMessage::MakeResponse(200, "OK");
    answer.AddHeader("Allow", Join(m_masterProfile->getSupportedMethods()));
    std::vector<std::string> types;
    for (const std::string& method : m_masterProfile->getSupportedMethods())
        for (const std::string& type : m_masterProfile->getSupportedMimeTypes(method))
            if (std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
    if (!types.empty())
        answer.AddHeader("Accept", Join(types));
    answer.AddHeader("Accept-Encoding", "identity");
    std::vector<std::string> events = m_masterProfile->getAllowedEvents();
    if (!events.empty())
        answer.AddHeader("Allow-Events", Join(events));
    std::vector<std::string> tags = m_masterProfile->getSupportedOptionTags();
    if (!tags.empty())
        answer.AddHeader("Supported", Join(tags));
    return answer;
}

bool UsageManager::OnRequest(const struct sip_msg* msg, void* arg)
{
    return static_cast<UsageManager*>(arg)->HandleRequest(msg);
}

bool UsageManager::OnResponse(const struct sip_msg* msg, void* arg)
{
    return static_cast<UsageManager*>(arg)->HandleResponse(msg);
}

bool UsageManager::HandleResponse(const struct sip_msg* msg)
{
    // Responses of our transactions went to them already; what reaches here
    // belongs to no transaction any more. Only a 2xx to an INVITE matters:
    // its ACK was lost, or another fork answered.
    if (m_stopped || msg->scode < 200 || msg->scode >= 300 || pl_strcmp(&msg->cseq.met, "INVITE") != 0) {
        KQ_DEBUG("UsageManager: stray response " << msg->scode << " dropped");
        return true;
    }
    std::unique_ptr<SipMessage> response = FromLibre(msg);
    if (!response)
        return true;
    std::string callId = response->CallId();
    std::string fromTag = response->FromTag();
    std::shared_ptr<BaseUsage> usage = FindDialogUsage(DialogId{callId, fromTag, response->ToTag()});
    if (!usage) {
        auto it = m_clientInvites.find({callId, fromTag});
        if (it != m_clientInvites.end())
            usage = it->second.lock();
    }
    if (usage && !usage->isTerminated())
        usage->dispatchStray2xx(*response);
    else
        KQ_DEBUG("UsageManager: 2xx for no INVITE of ours dropped");
    return true;
}

int UsageManager::ValidateRequest(const SipMessage& request, SipMessage& refusal) const
{
    auto refuse = [&](int code, const std::string& reason) {
        refusal = SipMessage::MakeResponse(code, reason);
        return code;
    };
    if (!EqualsNoCase(request.Version(), "SIP/2.0"))
        return refuse(505, "Version Not Supported");
    NameAddr from, to;
    uint32_t cseq = 0;
    std::string cseqMethod;
    ViaHeader via;
    if (request.CallId().empty() || !request.GetFrom(from) || !request.GetTo(to) ||
        !request.GetCSeq(cseq, cseqMethod) || !request.GetTopVia(via))
        return refuse(400, "Bad Request");
    if (cseqMethod != request.Method())
        return refuse(400, "Bad Request - CSeq method does not match");
    // Which of several values would count is anybody's guess: refuse them all.
    for (const char* single : {"Call-ID", "From", "To", "CSeq", "Max-Forwards", "Content-Type", "Content-Length"})
        if (request.HeaderValues(single).size() > 1)
            return refuse(400, std::string("Bad Request - more than one ") + single);
    if (request.HasHeader("Max-Forwards") && !request.MaxForwards())
        return refuse(400, "Bad Request - Max-Forwards");
    if (request.HasHeader("Expires") && !request.Expires())
        return refuse(400, "Bad Request - Expires");
    SipUri target;
    if (!request.GetRequestUri(target))
        return refuse(400, "Bad Request - Request-URI");
    // Headers belong in a URI only where it is a target to make a request
    // from, never in the Request-URI itself (RFC 3261 19.1.5, RFC 4475 3.1.2.11).
    if (!target.Headers().empty())
        return refuse(400, "Bad Request - headers in the Request-URI");
    for (const char* name : {"From", "To"})
        if (const std::string* value = request.Header(name); value && MalformedAddress(*value))
            return refuse(400, std::string("Bad Request - ") + name);
    for (const std::string& contact : request.HeaderValues("Contact"))
        if (MalformedAddress(contact))
            return refuse(400, "Bad Request - Contact");
    if (!target.IsSip() && target.Scheme() != "tel")
        return refuse(416, "Unsupported URI Scheme");
    if (!from.Uri().IsSip() && from.Uri().Scheme() != "tel")
        return refuse(400, "Bad Request - From");
    if (request.Method() != "CANCEL") {
        std::vector<std::string> unsupported;
        std::vector<std::string> supported = m_masterProfile->getSupportedOptionTags();
        for (const std::string& tag : request.HeaderValues("Require")) {
            bool known = false;
            for (const std::string& ours : supported)
                if (EqualsNoCase(ours, tag))
                    known = true;
            if (!known)
                unsupported.push_back(tag);
        }
        if (!unsupported.empty()) {
            refuse(420, "Bad Extension");
            refusal.AddHeader("Unsupported", Join(unsupported));
            return 420;
        }
    }
    if (!request.Body().empty() && !request.HasHeader("Content-Type"))
        return refuse(400, "Bad Request - body without Content-Type");
    if (!request.Body().empty() && m_masterProfile->validateContentEnabled()) {
        std::vector<std::string> types = m_masterProfile->getSupportedMimeTypes(request.Method());
        if (!types.empty() && std::find(types.begin(), types.end(), request.ContentType()) == types.end()) {
            refuse(415, "Unsupported Media Type");
            refusal.AddHeader("Accept", Join(types));
            return 415;
        }
    }
    if (const std::string* encoding = request.Header("Content-Encoding")) {
        if (!EqualsNoCase(Trim(*encoding), "identity")) {
            refuse(415, "Unsupported Media Type");
            refusal.AddHeader("Accept-Encoding", "identity");
            return 415;
        }
    }
    return 0;
}

bool UsageManager::HandleRequest(const struct sip_msg* msg)
{
    bool isAck = pl_strcmp(&msg->met, "ACK") == 0;
    if (m_stopped)
        return true;
    if (TakeSocketProbe(msg))
        return true;
    std::string why;
    std::unique_ptr<SipMessage> parsed = FromLibre(msg, &why);
    if (!parsed) {
        // Larger than a message may be once read (compact names spelled out):
        // RFC 3261 21.5.14 names 513 for it.
        const bool tooLarge = why.rfind("too large", 0) == 0;
        KQ_INFO("UsageManager: unreadable request (" << why << ") from " << AddressText(&msg->src)
                                                     << (isAck ? " dropped" : tooLarge ? " answered 513" : " answered 400"));
        if (!isAck)
            sip_reply(m_sip, msg, tooLarge ? 513 : 400, tooLarge ? "Message Too Large" : "Bad Request");
        return true;
    }
    std::shared_ptr<SipMessage> request(std::move(parsed));
    KQ_DEBUG("received " << request->Brief() << " from " << request->Source().ToString() << "\n"
                         << request->Encode());
    if (isAck) {
        // An ACK for a 2xx belongs to an invite session.
        std::string toTag = request->ToTag();
        std::shared_ptr<BaseUsage> usage =
            toTag.empty() ? nullptr : FindDialogUsage(DialogId{request->CallId(), toTag, request->FromTag()});
        if (!usage || !usage->dispatchAck(*request))
            KQ_DEBUG("UsageManager: ACK for no session dropped");
        return true;
    }
    auto transaction = std::make_unique<ServerTransaction>(*this, msg, request);
    SipMessage refusal;
    if (ValidateRequest(*request, refusal) != 0) {
        KQ_INFO("UsageManager: " << request->Brief() << " refused: " << refusal.StatusCode() << " "
                                 << refusal.Reason());
        transaction->Respond(refusal);
        return true;
    }
    if (m_shuttingDown) {
        transaction->Respond(503, "Service Unavailable");
        return true;
    }
    DispatchRequest(std::move(transaction));
    return true;
}

void UsageManager::DispatchRequest(std::unique_ptr<ServerTransaction> transaction)
{
    const SipMessage& request = transaction->Request();
    const std::string& method = request.Method();
    if (!IsKnownMethod(method)) {
        SipMessage refusal = SipMessage::MakeResponse(501, "Not Implemented");
        refusal.AddHeader("Allow", Join(m_masterProfile->getSupportedMethods()));
        transaction->Respond(refusal);
        return;
    }
    if (!request.ToTag().empty()) {
        const DialogId id{request.CallId(), request.ToTag(), request.FromTag()};
        std::shared_ptr<BaseUsage> usage = FindUsageFor(id, request);
        if (!usage && method == "SUBSCRIBE")
            usage = FindInviteSession(id);  // a new subscription inside a call's dialog
        if (usage)
            usage->dispatchInDialog(std::move(transaction));
        else if (method == "NOTIFY" || method == "SUBSCRIBE")
            transaction->Respond(481, "Subscription Does Not Exist");
        else
            transaction->Respond(481, "Call/Transaction Does Not Exist");
        return;
    }
    if (method == "CANCEL") {
        // libre's transactions matched no INVITE.
        transaction->Respond(481, "Call/Transaction Does Not Exist");
        return;
    }
    if (!m_masterProfile->isMethodSupported(method)) {
        SipMessage refusal = SipMessage::MakeResponse(405, "Method Not Allowed");
        refusal.AddHeader("Allow", Join(m_masterProfile->getSupportedMethods()));
        transaction->Respond(refusal);
        return;
    }
    if (method == "INVITE") {
        DispatchInvite(std::move(transaction));
        return;
    }
    if (method == "SUBSCRIBE") {
        DispatchSubscribe(std::move(transaction));
        return;
    }
    if (method == "MESSAGE" && serverPagerMessageHandler()) {
        DispatchMessage(std::move(transaction));
        return;
    }
    if (method == "BYE" || method == "INFO" || method == "PRACK" || method == "UPDATE") {
        transaction->Respond(481, "Call/Transaction Does Not Exist");
        return;
    }
    OutOfDialogHandler* handler = outOfDialogHandler(method);
    if (handler || method == "OPTIONS") {
        DispatchOutOfDialog(std::move(transaction), handler);
        return;
    }
    if (method == "NOTIFY") {
        transaction->Respond(481, "Subscription Does Not Exist");
        return;
    }
    SipMessage refusal = SipMessage::MakeResponse(405, "Method Not Allowed");
    refusal.AddHeader("Allow", Join(m_masterProfile->getSupportedMethods()));
    transaction->Respond(refusal);
}

std::shared_ptr<AppDialogSet> UsageManager::MakeServerDialogSet(const SipMessage& request)
{
    std::shared_ptr<AppDialogSetFactory> factory;
    {
        std::lock_guard<std::mutex> lock(m_handlersMutex);
        factory = m_dialogSetFactory;
    }
    std::shared_ptr<AppDialogSet> dialogSet =
        factory ? factory->createAppDialogSet(*this, request) : std::make_shared<AppDialogSet>();
    if (!dialogSet)
        dialogSet = std::make_shared<AppDialogSet>();
    std::lock_guard<std::mutex> lock(dialogSet->m_mutex);
    dialogSet->m_manager = this;
    return dialogSet;
}

template <class Usage>
std::shared_ptr<Usage> UsageManager::CreateServerUsage(std::unique_ptr<ServerTransaction> transaction)
{
    std::shared_ptr<AppDialogSet> dialogSet = MakeServerDialogSet(transaction->Request());
    std::shared_ptr<UserProfile> profile = dialogSet->selectUASUserProfile(transaction->Request());
    if (!profile)
        profile = m_masterProfile;
    auto usage = Usage::Create(*this, profile, dialogSet, std::move(transaction));
    RegisterUsage(usage);
    return usage;
}

void UsageManager::DispatchInvite(std::unique_ptr<ServerTransaction> transaction)
{
    if (!inviteSessionHandler()) {
        SipMessage refusal = SipMessage::MakeResponse(405, "Method Not Allowed");
        refusal.AddHeader("Allow", Join(m_masterProfile->getSupportedMethods()));
        transaction->Respond(refusal);
        return;
    }
    if (transaction->Request().Contacts().empty()) {
        transaction->Respond(400, "Bad Request - no Contact");
        return;
    }
    // A session is made of the bodies an invite session reads; any other is
    // refused now, before anything rings, not with 488 after the GUI was
    // asked (RFC 4475 3.3.6, 3.3.15). The profile's general content check
    // stays off: other methods take unlisted types.
    const SipMessage& invite = transaction->Request();
    const std::vector<std::string> types = m_masterProfile->getSupportedMimeTypes("INVITE");
    if (!types.empty() && !invite.Body().empty() &&
        std::find(types.begin(), types.end(), invite.ContentType()) == types.end()) {
        SipMessage refusal = SipMessage::MakeResponse(415, "Unsupported Media Type");
        refusal.AddHeader("Accept", Join(types));
        transaction->Respond(refusal);
        return;
    }
    if (const std::vector<std::string> accepted = invite.HeaderValues("Accept");
        !types.empty() && !accepted.empty() && !Accepts(accepted, types.front())) {
        SipMessage refusal = SipMessage::MakeResponse(406, "Not Acceptable");
        refusal.AddHeader("Warning", "399 " + getLocalAddress() + " \"our answer would be " + types.front() + "\"");
        transaction->Respond(refusal);
        return;
    }
    auto session = CreateServerUsage<ServerInviteSession>(std::move(transaction));
    session->start();
}

void UsageManager::DispatchSubscribe(std::unique_ptr<ServerTransaction> transaction)
{
    TokenParams event;
    const std::string* value = transaction->Request().Header("Event");
    if (!value || !TokenParams::Parse(*value, event) || !serverSubscriptionHandler(event.Value()) ||
        EqualsNoCase(event.Value(), "refer")) {
        SipMessage refusal = SipMessage::MakeResponse(489, "Bad Event");
        std::vector<std::string> events = m_masterProfile->getAllowedEvents();
        if (!events.empty())
            refusal.AddHeader("Allow-Events", Join(events));
        transaction->Respond(refusal);
        return;
    }
    if (transaction->Request().Contacts().empty()) {
        transaction->Respond(400, "Bad Request - no Contact");
        return;
    }
    auto subscription = CreateServerUsage<ServerSubscription>(std::move(transaction));
    subscription->start();
}

void UsageManager::DispatchMessage(std::unique_ptr<ServerTransaction> transaction)
{
    auto message = CreateServerUsage<ServerPagerMessage>(std::move(transaction));
    message->dispatch(serverPagerMessageHandler());
}

void UsageManager::DispatchOutOfDialog(std::unique_ptr<ServerTransaction> transaction, OutOfDialogHandler* handler)
{
    auto usage = CreateServerUsage<ServerOutOfDialogReq>(std::move(transaction));
    if (handler) {
        usage->dispatch(handler);
    } else {
        usage->answerOptions();
    }
}

void UsageManager::injectDatagram(const uint8_t* data, size_t size, const std::string& sourceAddress,
                                  uint16_t sourcePort)
{
    std::vector<uint8_t> bytes(data, data + size);
    runSync([&] {
        if (!m_sip || bytes.empty())
            return;
        struct mbuf* mb = mbuf_alloc(bytes.size());
        if (!mb)
            return;
        mbuf_write_mem(mb, bytes.data(), bytes.size());
        mb->pos = 0;
        struct sip_msg* msg = nullptr;
        if (sip_msg_decode(&msg, mb) == 0) {
            sa_set_str(&msg->src, sourceAddress.c_str(), sourcePort);
            sa_set_str(&msg->dst, m_localAddress.c_str(), getTransportPort(TransportType::Udp));
            msg->tp = SIP_TRANSP_UDP;
            if (msg->req)
                HandleRequest(msg);
            else
                HandleResponse(msg);
            mem_deref(msg);
        }
        mem_deref(mb);
    });
}

void UsageManager::shutdown(ShutdownHandler* handler)
{
    runOnSipThread([this, handler] {
        m_shutdownHandler = handler;
        m_shuttingDown = true;
        std::vector<std::shared_ptr<BaseUsage>> usages;
        for (auto& entry : m_usages)
            usages.push_back(entry.second);
        for (auto& usage : usages)
            if (!usage->isTerminated())
                usage->shutdownUsage();
        CheckShutdownDone();
    });
}

void UsageManager::forceShutdown(ShutdownHandler* handler)
{
    runOnSipThread([this, handler] {
        m_shutdownHandler = handler;
        m_shuttingDown = true;
        std::vector<std::shared_ptr<BaseUsage>> usages;
        for (auto& entry : m_usages)
            usages.push_back(entry.second);
        for (auto& usage : usages)
            usage->terminate();
        CheckShutdownDone();
    });
}

void UsageManager::CheckShutdownDone()
{
    if (!m_usages.empty()) {
        m_shutdownTimer.Start(kShutdownPollMs, [this] { CheckShutdownDone(); });
        return;
    }
    m_shutdownTimer.Cancel();
    ShutdownHandler* handler = m_shutdownHandler;
    m_shutdownHandler = nullptr;
    KQ_INFO("UsageManager: every usage has ended");
    if (handler)
        handler->onDumCanBeDeleted();
}

}  // namespace sipusage
