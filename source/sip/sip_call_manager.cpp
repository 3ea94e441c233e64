// The SIP side of the engine: construction, transports, the SIP thread's
// periodic work, shut-down, settings and the stack callbacks of the frame.
#include "sip/sip_call_manager.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "call/call.h"
#include "core/base_exception.h"
#include "core/common_command.h"
#include "core/log.h"
#include "core/time_utils.h"
#include "fax/fax_doc_writer.h"
#include "presence/message_waiting_contents.h"
#include "sip/sip_dns_stub.h"
#include "sip/sip_status_to_cause.h"
#include "sip/sip_user.h"
#include "sip/stun_server.h"
#include "sip/torvane_security.h"
#include "sip/vlm_app_dialog_set_factory.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/server_out_of_dialog_req.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/sip_timer.h"
#include "sip_usage/token_params.h"
#include "sip_usage/usage_manager.h"

// Builds a SIP stack object, registers this manager and its helper handlers for the stack's
// callbacks, opens UDP, TCP and TLS ports, and then runs time-driven work on the SIP thread. Each
// pass ends by asking the handlers, timers, calls and STUN servers for their next due time and
// arms one timer for the earliest; WakeForWork brings a pass forward when something new is added.
// A failed set-up clears m_setUp, which turns many operations into no-ops but leaves the object
// destructible. The destructor needs its order: usages and users go while the stack still runs,
// then the timed work, then the stack and its thread, and last the calls and users that callbacks
// may look up.
std::atomic<int> SipCallManager::g_SignalDSCP{-1};

namespace {

// Attempts per transport before it is given up: a busy desktop may hold a
// few ports above the configured one.
constexpr int kUdpTries = 30;
constexpr int kTcpTries = 30;
constexpr int kTlsTries = 10;
// Expiry asked for by REGISTER unless the account says otherwise.
constexpr uint32_t kDefaultRegistrationSeconds = 70;
// CRLF keep-alives of registered flows, short enough for common NAT bindings.
constexpr int kKeepAliveSeconds = 30;
// The longest the timed work's timer is armed for: a wall clock set back
// costs at most this much delay.
constexpr uint64_t kLongestWorkWaitMs = 60000;
// How long the destructor waits for the stack to end its usages gracefully
// before it forces the shut-down.
constexpr std::chrono::milliseconds kDumShutdownWait(4000);
// The answer to an instant message outside a dialog: not delivered, try later.
constexpr int kMessageNotDelivered = 480;
// The transport types the socket hook knows.
constexpr int kSocketTls = 1;
// AfterSocketSetDSCP accepts the range from kSocketTls to kSocketUdp, so these values must stay
// adjacent and in this order.
constexpr int kSocketTcp = 2;
constexpr int kSocketUdp = 3;

// Guards g_stackOptions, which is copied in and out whole. A manager takes its copy once during
// construction, so a later SetStackOptions reaches only managers built afterwards.
std::mutex g_optionsMutex;
SipCallManager::StackOptions g_stackOptions;

// The package of an Event header value, without its parameters ("message-summary;id=1").
std::string EventPackage(const std::string& value)
{
    // A value that can't be parsed comes back unchanged, so a caller comparing package names
    // simply finds no match.
    sipusage::TokenParams event;
    return sipusage::TokenParams::Parse(value, event) ? event.Value() : value;
}

int SocketTypeOf(sipusage::TransportType type)
{
    switch (type) {
    case sipusage::TransportType::Tls:
        return kSocketTls;
    case sipusage::TransportType::Tcp:
        return kSocketTcp;
    default:
        return kSocketUdp;
    }
}

}  // namespace

void SipCallManager::SetStackOptions(const StackOptions& options)
{
    std::lock_guard<std::mutex> lock(g_optionsMutex);
    g_stackOptions = options;
}

SipCallManager::StackOptions SipCallManager::GetStackOptions()
{
    std::lock_guard<std::mutex> lock(g_optionsMutex);
    return g_stackOptions;
}

SipCallManager::SipCallManager(CallManagerCallbacks* callbacks, const std::string& userAgent, uint16_t sipPort,
                               int tcpPort, int tlsPort, bool faxEnabled, bool startThread)
    : m_eventQueue(callbacks), m_userAgent(userAgent), m_udpPort(sipPort),
      m_masterProfile(std::make_shared<sipusage::MasterProfile>()), m_mwiHandler(m_eventQueue),
      m_contactHandler(m_eventQueue), m_presenceWatcher(m_eventQueue), m_kpmlHandler(m_eventQueue),
      m_publisher(m_eventQueue), m_running(startThread), m_faxEnabled(faxEnabled), m_signalDscp(g_SignalDSCP.load())
{
    // -1 means no such transport; 0 the SIP port for TCP and the TCP port + 1 for TLS.
    if (tcpPort == -1)
        m_tcpPort = 0;
    else if (tcpPort == 0)
        m_tcpPort = sipPort;
    else
        m_tcpPort = static_cast<uint16_t>(tcpPort);
    // TLS depends on a TCP port being configured, so tcpPort -1 switches off both. With sipPort
    // 5060 and both others 0, TCP gets 5060 and TLS 5061. A TCP port of 65535 makes the sum 65536,
    // which the cast turns into 0, the value for no TLS.
    if (m_tcpPort == 0 || tlsPort == -1)
        m_tlsPort = 0;
    else if (tlsPort == 0)
        m_tlsPort = static_cast<uint16_t>(m_tcpPort + 1);
    else
        m_tlsPort = static_cast<uint16_t>(tlsPort);

    StackOptions options = GetStackOptions();
    sipusage::UsageManager::Options stack;
    stack.localAddress = options.localAddress;
    stack.dnsServers = options.dnsServers;
    try {
        // The user agent and the handlers must be in place before the stack
        // starts and the first request can arrive.
        SetUpMasterProfile(userAgent);
        m_dum = std::make_unique<sipusage::UsageManager>(m_masterProfile, stack);
        m_dum->registerForConnectionTermination(this);
        m_dum->setAppDialogSetFactory(std::make_shared<VlmAppDialogSetFactory>(this));
        m_dum->setClientRegistrationHandler(this);
        m_dum->setInviteSessionHandler(this);
        // The NOTIFYs of the subscriptions our REFERs imply, and of peers' dialogs.
        m_dum->addClientSubscriptionHandler("refer", this);
        m_dum->addClientSubscriptionHandler("dialog", this);
        // Watchers of the accounts' presence.
        m_dum->addServerSubscriptionHandler("presence", this);
        for (const char* method : {"OPTIONS", "NOTIFY", "MESSAGE"})
            m_dum->addOutOfDialogHandler(method, this);
        m_dum->addClientSubscriptionHandler(m_mwiHandler.GetEventType(), &m_mwiHandler);
        m_dum->addClientSubscriptionHandler(m_presenceWatcher.GetEventType(), &m_presenceWatcher);
        m_dum->addClientSubscriptionHandler(SipContactHandler::GetEventType(), &m_contactHandler);
        m_dum->setServerPagerMessageHandler(&m_contactHandler);
        m_dum->setClientPagerMessageHandler(&m_contactHandler);
        m_dum->addClientPublicationHandler(SipPublisher::s_EventType, &m_publisher);
        m_dum->addServerSubscriptionHandler("kpml", &m_kpmlHandler);
    } catch (const BaseException& e) {
        // If the stack's constructor itself threw, m_dum is still null here. Code that can run
        // after a failed set-up therefore has to test m_setUp or m_dum before using the stack.
        KQ_ERR("SipCallManager: set-up failed: " << e.what());
        SendError(e);
        m_setUp = false;
    }
    // m_setUp is tested first because m_dum may be null when the block above failed.
    if (m_setUp && !m_dum->start()) {
        KQ_ERR("SipCallManager: the SIP stack did not start");
        SendNotification(EVENT_ERROR, "SipStack::Exception", "the SIP stack could not be started");
        m_setUp = false;
    }
    // The clocks, wake hooks and owners are handed over only to a started stack. After a failed
    // set-up the helpers keep none of them, and no transport is opened.
    if (m_setUp) {
        OpenTransports();
        m_security = std::make_unique<TorvaneSecurity>(*m_dum);
        m_dnsStub = std::make_unique<SipDnsStub>(*m_dum, options.dnsServers,
                                                 [this](const char* className, const std::string& text) {
                                                     SendNotification(EVENT_ERROR, className, text);
                                                 });
        if (!m_dnsStub->Open())
            SendNotification(EVENT_ERROR, "DnsInterface::Exception", "the DNS client could not be made");
        // The casts give the list one element type, since the two handlers are different classes
        // that share this base.
        for (SipClientSubHelper* helper : {static_cast<SipClientSubHelper*>(&m_mwiHandler),
                                           static_cast<SipClientSubHelper*>(&m_presenceWatcher)}) {
            // Retries are timed by the clock the timed work runs them with.
            helper->SetClock([this] { return TimerClock(); });
            helper->SetTimerWake([this] { WakeForWork(); });
            helper->SetOwner(m_dum.get());
        }
        {
            std::lock_guard<std::mutex> lock(m_timerMutex);
            // A hook called from inside Add runs with m_timerMutex held. WakeForWork suits this
            // because it never takes that mutex and never runs the work directly on the caller's
            // stack.
            m_timers.SetAddedHook([this] { WakeForWork(); });
        }
        m_contactHandler.SetClock([this] { return TimerClock(); });
        m_contactHandler.SetTimerWake([this] { WakeForWork(); });
        // dynamic_cast gives null both for a null profile and for one that is not an account's,
        // and either case yields the largest 64-bit value instead of an account id.
        m_contactHandler.SetAccountOf([](const sipusage::UserProfile* profile) {
            auto* account = dynamic_cast<const SipUser::Profile*>(profile);
            return account ? account->GetAccountId() : static_cast<uint64_t>(-1);
        });
        m_contactHandler.SetStatusToCause(SipStatusToCause);
        m_contactHandler.SetErrorSink([this](const BaseException& e) { SendError(e); });
        m_contactHandler.SetOwner(m_dum.get());
        m_publisher.SetClock([this] { return TimerClock(); });
        m_publisher.SetTimerWake([this] { WakeForWork(); });
        m_kpmlHandler.SetOwner(m_dum.get());
        // Key presses are timed by the clock the timed work gives the handler's timer.
        m_kpmlHandler.SetClock([this] { return TimerClock(); });
        m_kpmlHandler.SetWake([this] { WakeForWork(); });
        m_publisher.SetOwner(m_dum.get());
    }
    // Clearing m_running makes the destructor skip the wait for a graceful shut-down, which a
    // stack that never started could not complete.
    if (!m_setUp)
        m_running = false;
    // This comes last because StartTimedWork makes its first pass at once, and that pass uses the
    // handlers' clocks and owners set above.
    if (m_running)
        StartTimedWork();
    KQ_INFO("SipCallManager: " << m_userAgent << " on UDP " << (m_hasUdp ? m_udpPort : 0) << ", TCP "
                               << (m_hasTcp ? m_tcpPort : 0) << ", TLS " << (m_hasTls ? m_tlsPort : 0));
}

void SipCallManager::SetUpMasterProfile(const std::string& userAgent)
{
    sipusage::MasterProfile& profile = *m_masterProfile;
    // Clearing first makes the list below the complete set of supported methods, instead of an
    // addition to the profile's defaults. UPDATE is not among them.
    profile.clearSupportedMethods();
    profile.clearSupportedMimeTypes("UPDATE");
    for (const char* method :
         {"INVITE", "ACK", "CANCEL", "BYE", "NOTIFY", "REFER", "MESSAGE", "OPTIONS", "INFO", "SUBSCRIBE"})
        profile.addSupportedMethod(method);
    // Requests with body types not listed below are still taken.
    profile.validateAcceptEnabled(false);
    profile.validateContentEnabled(false);
    const std::pair<const char*, const char*> types[] = {
        {"INVITE", "application/sdp"},
        {"NOTIFY", "application/pidf+xml"},
        {"NOTIFY", "message/sipfrag"},
        {"NOTIFY", "text/plain"},
        {"NOTIFY", "application/simple-message-summary"},
        {"NOTIFY", "application/dialog-info+xml"},
        {"MESSAGE", "text/plain"},
        {"MESSAGE", "application/im-iscomposing+xml"},
        {"MESSAGE", "text/html"},
        {"INFO", "application/dtmf-relay"},
        {"SUBSCRIBE", "application/kpml-request+xml"},
    };
    for (const auto& [method, type] : types)
        profile.addSupportedMimeType(method, type);
    profile.addAllowedEvent("presence");
    profile.setUserAgent(userAgent);
    profile.setDefaultRegistrationTime(kDefaultRegistrationSeconds);
    profile.setKeepAliveTimeForDatagram(kKeepAliveSeconds);
    profile.setKeepAliveTimeForStream(kKeepAliveSeconds);
}

// Tells whether the port was really opened, not whether one was configured. Any type other than
// UDP and TCP is answered with the TLS flag.
bool SipCallManager::HasTransport(sipusage::TransportType type) const
{
    switch (type) {
    case sipusage::TransportType::Udp:
        return m_hasUdp;
    case sipusage::TransportType::Tcp:
        return m_hasTcp;
    default:
        return m_hasTls;
    }
}

void SipCallManager::OpenTransports()
{
    // With no SIP port the phone runs without transports.
    if (m_udpPort == 0)
        return;
    // Each port is passed by reference, so the member afterwards holds the port that was bound.
    m_hasUdp = OpenTransport(sipusage::TransportType::Udp, m_udpPort, kUdpTries);
    if (m_tcpPort != 0) {
        m_hasTcp = OpenTransport(sipusage::TransportType::Tcp, m_tcpPort, kTcpTries);
        // TLS is tried even when TCP found no free port; only the configured numbers decide. If
        // TCP had to move from 5060 to 5061, TLS starting at 5061 finds it taken and goes on to
        // 5062.
        if (m_tlsPort != 0)
            m_hasTls = OpenTransport(sipusage::TransportType::Tls, m_tlsPort, kTlsTries);
    }
}

// Walks upwards from the wanted port until one can be bound. With 5060 and 5061 busy, the third
// attempt binds 5062 and port ends as 5062. Starting at 65530 there are at most six attempts,
// 65530 to 65535, before the increment wraps to 0 and the next round gives up.
bool SipCallManager::OpenTransport(sipusage::TransportType type, uint16_t& port, int tries)
{
    for (int attempt = 0; attempt < tries; ++attempt) {
        // Past 65535 a port would wrap to 0, which asks for any port at all.
        if (port == 0)
            return false;
        uint16_t bound = m_dum->addTransport(type, port);
        // Zero is the stack's sign that the port was not bound. The DSCP is applied straight after
        // binding, while the port number still identifies the new socket.
        if (bound != 0) {
            ApplySignalDscp(type, bound);
            return true;
        }
        KQ_DEBUG("SipCallManager: " << sipusage::TransportName(type) << " port " << port << " not available");
        ++port;
    }
    return false;
}

void SipCallManager::ApplySignalDscp(sipusage::TransportType type, uint16_t port)
{
    // A negative DSCP means the sockets keep the system's default marking, so the search through
    // the descriptors is skipped.
    if (g_SignalDSCP.load() < 0)
        return;
    // The stack opens its sockets itself; find the one bound to this
    // transport's port among the process's descriptors.
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return;
    // TLS runs over TCP, so both are looked for as stream sockets. Checking the type matters
    // because UDP and TCP may use the same port number.
    int wantedType = type == sipusage::TransportType::Udp ? SOCK_DGRAM : SOCK_STREAM;
    while (struct dirent* entry = readdir(folder)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", where strtol reads no digits, and the descriptor that opendir itself
        // opened for this listing.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(folder))
            continue;
        int socketType = 0;
        socklen_t length = sizeof socketType;
        // getsockopt fails on descriptors that are not sockets, so files and pipes drop out here
        // along with sockets of the other type.
        if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &socketType, &length) != 0 ||
            socketType != wantedType)
            continue;
        struct sockaddr_in local {};
        // The length is set again because getsockopt wrote its own result into it, and getsockname
        // needs the size of the address buffer.
        length = sizeof local;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<struct sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port)
            continue;
        // The loop goes on after a match, so each IPv4 socket of this type on the port is marked,
        // not just the first one found.
        AfterSocketSetDSCP(static_cast<int>(fd), SocketTypeOf(type), __FILE__, __LINE__);
    }
    closedir(folder);
}

void SipCallManager::AfterSocketSetDSCP(int socket, int transportType, const char* file, int line)
{
    (void)file;
    (void)line;
    // Zero is a valid setting and is applied; only negative values leave the socket alone. A DSCP
    // of 46 becomes a type-of-service byte of 184.
    int dscp = g_SignalDSCP.load();
    if (transportType < kSocketTls || transportType > kSocketUdp || dscp < 0)
        return;
    // The DSCP sits in the upper six bits of the type-of-service byte.
    int tos = dscp << 2;
    if (setsockopt(socket, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0)
        KQ_WARNING("AfterSocketSetDSCP: type of service " << tos << " not set: " << std::strerror(errno));
}

void SipCallManager::StartTimedWork()
{
    // runSync creates the timer on the SIP thread, where it is also used and destroyed, so
    // m_workTimer needs no lock. Wakes are accepted before the first pass begins, so one raised
    // during that pass is not dropped.
    m_dum->runSync([this] {
        m_workTimer = std::make_unique<sipusage::SipTimer>();
        m_workAccepting = true;
        RunDueWork();
    });
}

void SipCallManager::RunDueWork()
{
    // The timer dies on the SIP thread before the stack does, so the work
    // never outlives this object.
    if (!m_workTimer)
        return;
    ProcessOnce();
    // Checked again because the pass runs handler code, after which the timer may no longer exist.
    if (!m_workTimer)
        return;
    // The wait is worked out after the pass, so it takes in whatever the pass itself scheduled.
    // With nothing due the timer is cancelled, and the next pass comes only from WakeForWork.
    if (std::optional<uint64_t> delay = NextWorkDelayMs())
        m_workTimer->Start(*delay, [this] { RunDueWork(); });
    else
        m_workTimer->Cancel();
}

void SipCallManager::WakeForWork()
{
    // Dropped wakes do no harm: before the start the first pass looks at everything anyway, and
    // after the stop there is no timer left to arm.
    if (!m_workAccepting.load())
        return;
    if (m_dum->isSipThread()) {
        // Possibly under a lock the work takes: the loop runs it next.
        if (m_workTimer)
            m_workTimer->Start(0, [this] { RunDueWork(); });
        return;
    }
    // Several wakes from other threads before the posted task runs collapse into one: the first
    // finds false and posts, the others find true and return.
    if (m_wakePosted.exchange(true))
        return;
    m_dum->runOnSipThread([this] {
        // The flag is cleared before the pass, not after it. A wake that arrives while the pass is
        // running then posts another one, instead of being lost after its due time was already
        // passed over.
        m_wakePosted = false;
        RunDueWork();
    });
}

void SipCallManager::StopTimedWork()
{
    if (!m_dum)
        return;
    // Refusing new wakes comes first, then the timer is destroyed on its own thread. A task posted
    // earlier that still runs afterwards finds no timer and returns.
    m_workAccepting = false;
    m_dum->runSync([this] { m_workTimer.reset(); });
}

std::optional<uint64_t> SipCallManager::NextWorkDelayMs()
{
    // A clock supplied from outside can jump without notice, so a due time can't be turned into a
    // real wait. While either clock is replaced, the work simply runs at a fixed interval.
    bool polledClock = false;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        polledClock = static_cast<bool>(m_timerClock);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
        polledClock = polledClock || static_cast<bool>(m_stunClock);
    }
    if (polledClock)
        return kPolledClockPassMs;

    const double now = TimerClock();
    std::optional<double> due;
    // Keeps the earliest time offered and ignores sources with nothing pending.
    auto consider = [&](std::optional<double> at) {
        if (at && (!due || *at < *due))
            due = at;
    };
    {
        // The lock covers only this one read. The handlers asked below hold clocks that call
        // TimerClock, which takes the same non-recursive mutex and would deadlock if it were still
        // held.
        std::lock_guard<std::mutex> lock(m_timerMutex);
        consider(m_timers.NextExpiryMs());
    }
    consider(m_mwiHandler.NextTimerMs());
    consider(m_presenceWatcher.NextTimerMs());
    consider(m_contactHandler.NextTimerMs());
    consider(m_publisher.NextTimerMs());
    consider(m_kpmlHandler.NextDueMs(now));
    consider(NextCallDeadlineMs(now));

    // The STUN servers report a wait, not a point in time, so their value is merged at the end
    // instead of going through consider.
    std::optional<uint64_t> delay = NextStunDelayMs();
    if (due) {
        // Whole milliseconds, rounded up and one more: the work sees the
        // time as reached when it runs.
        const double ahead = std::max(0.0, std::ceil(*due - now)) + 1.0;
        const uint64_t ms = ahead >= static_cast<double>(kLongestWorkWaitMs) ? kLongestWorkWaitMs
                                                                              : static_cast<uint64_t>(ahead);
        delay = delay ? std::min(*delay, ms) : ms;
    }
    return delay;
}

void SipCallManager::ProcessOnce()
{
    if (!m_setUp)
        return;
    Guarded("ProcessOnce", [&] {
        PollStunServers();
        // The wall clock, or the one a test steps.
        double nowMs = TimerClock();
        m_mwiHandler.OnTimer(nowMs);
        m_contactHandler.OnTimer(nowMs);
        m_presenceWatcher.OnTimer(nowMs);
        m_kpmlHandler.OnTimer(nowMs);
        // Read again because the handlers above may have taken noticeable time. It is also read
        // before ProcessTimers, not inside it, since both take m_timerMutex and it is not
        // recursive.
        const double clock = TimerClock();
        ProcessTimers(clock);
        m_publisher.OnTimer(nowMs);
        EndUnansweredCalls(clock);
        EndUnansweredRefers(clock);
    });
}

SipCallManager::~SipCallManager()
{
    // The subscriptions and publications are dropped first, while the stack, its thread and the
    // accounts they belong to all still exist.
    m_mwiHandler.RemoveAll();
    m_contactHandler.RemoveAll();
    m_presenceWatcher.RemoveAll();
    m_publisher.RemoveAll();
    EndAllWatchers();
    RemoveAllUsers();
    {
        std::lock_guard<std::recursive_mutex> lock(m_peersMutex);
        m_peerSubscriptions.clear();
        m_peers.clear();
    }
    // Without a started thread or a completed set-up, m_running is false and there is no graceful
    // end to wait for.
    if (m_running.load() && m_setUp) {
        if (!WaitForDumShutdown()) {
            KQ_WARNING("SipCallManager: the stack did not finish within "
                       << kDumShutdownWait.count() << " ms; forcing its shut-down");
            m_dum->forceShutdown(this);
        }
    }
    // Has to come before the STUN servers go, because each pass polls them, and before m_dum is
    // reset, because the timer is destroyed through the stack's own thread.
    StopTimedWork();
    {
        // Their port entries may announce held-back calls and hand ports back.
        std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
        m_defaultStunServer = nullptr;
        for (auto& [id, server] : m_stunServers)
            server->MarkRemoved();
        m_stunServers.clear();
    }
    // The stub was built on the stack, so it is closed while the stack exists but freed only once
    // the SIP thread has been joined and can't be inside it.
    if (m_dnsStub)
        m_dnsStub->Close();
    // Joins the SIP thread; no stack callback reaches this object afterwards.
    m_dum.reset();
    m_dnsStub.reset();
    m_security.reset();
    {
        std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
        // The sessions and calls outlive the stack, so callbacks during its shut-down still work
        // on existing objects.
        m_sessions.clear();
        m_calls.clear();
    }
    // The streams of the last hang-ups end.
    m_mediaCloser.Stop();
    // Receptions whose call hung up still post into this manager's queue.
    FaxDocWriter::WaitForDetached();
    {
        std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
        m_users.clear();
        m_registrations.clear();
    }
    ClearCodecs();
    KQ_INFO("SipCallManager: stopped");
}

bool SipCallManager::WaitForDumShutdown()
{
    // Asks the stack to finish and then sleeps until onDumCanBeDeleted clears m_running. Because
    // the wait tests that flag first, a callback that comes before the wait begins is not missed.
    // Returns false when 4000 ms pass without it.
    m_dum->shutdown(this);
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return m_stopped.wait_for(lock, kDumShutdownWait, [this] { return !m_running.load(); });
}

void SipCallManager::onDumCanBeDeleted()
{
    KQ_DEBUG("Ready to shutdown DUM");
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        // m_running is atomic, but it is still changed under m_stopMutex. Otherwise the change and
        // the notification could fall between the waiter's test and its sleep, and it would wait
        // out the full time.
        m_running = false;
    }
    m_stopped.notify_all();
}

void SipCallManager::RemoveAllUsers()
{
    // Through the normal operations, so that the stack still sends the
    // removals of our bindings before it shuts down.
    std::unique_lock<std::recursive_mutex> lock(m_usersMutex);
    // Starts again from the first entry in each round, because the map may have changed while the
    // lock was released for the two calls. A refused removal is followed by a direct erase, so
    // such an account can't hold the loop up.
    while (!m_users.empty()) {
        uint64_t id = m_users.begin()->first;
        lock.unlock();
        UnregisterUser(id);
        bool removed = RemoveUser(id) == 0;
        lock.lock();
        if (!removed) {
            // Not running, or calls that hang on: the account goes anyway.
            m_users.erase(id);
        }
    }
    m_registrations.clear();
}

void SipCallManager::SetText(std::string& field, const char* text)
{
    // Null keeps the old text, while an empty string replaces it.
    if (!m_setUp || !text)
        return;
    std::lock_guard<std::mutex> lock(m_sdpMutex);
    field = text;
}

void SipCallManager::SetSdpSessionName(const char* text)
{
    SetText(m_sdpSessionName, text);
}

void SipCallManager::SetSdpOriginUser(const char* text)
{
    SetText(m_sdpOriginUser, text);
}

void SipCallManager::SetSdpUri(const char* text)
{
    SetText(m_sdpUri, text);
}

void SipCallManager::SetSdpEmail(const char* text)
{
    SetText(m_sdpEmail, text);
}

// Returns a copy made under the lock, as the other SDP getters do, so the caller's text stays
// intact when a setter runs on another thread.
std::string SipCallManager::GetSdpSessionName() const
{
    std::lock_guard<std::mutex> lock(m_sdpMutex);
    return m_sdpSessionName;
}

std::string SipCallManager::GetSdpOriginUser() const
{
    std::lock_guard<std::mutex> lock(m_sdpMutex);
    return m_sdpOriginUser;
}

std::string SipCallManager::GetSdpUri() const
{
    std::lock_guard<std::mutex> lock(m_sdpMutex);
    return m_sdpUri;
}

std::string SipCallManager::GetSdpEmail() const
{
    std::lock_guard<std::mutex> lock(m_sdpMutex);
    return m_sdpEmail;
}

void SipCallManager::SetRtpBasePort(uint16_t port)
{
    if (!m_setUp)
        return;
    // RTP takes the even port, RTCP the odd one above it; 65535 has no even
    // port above it, so it stays on the highest even one.
    if (port % 2 != 0)
        port = port == 0xffff ? 0xfffe : static_cast<uint16_t>(port + 1);
    m_rtpBasePort = port;
    // The port manager is covered by the calls' lock, not one of its own. An odd base has been
    // rounded by now: 10001 arrives as 10002, and 65535 as 65534.
    std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
    m_rtpPorts.SetBase(port, VlmAudio::RtpPortManager::kDefaultSlotCount);
}

void SipCallManager::SetSignalDscp(int dscp)
{
    m_signalDscp = dscp;
    // The static value is shared by all managers and read when a transport is bound. It therefore
    // has to be set before a manager is constructed to mark that manager's sockets.
    g_SignalDSCP = dscp;
}

int SipCallManager::SetFaxEnabled(bool enabled)
{
    m_faxEnabled = enabled;
    return 0;
}

int SipCallManager::SetVideoFrameCallback(CallManagerVideoFrameFn callback)
{
    m_frameCallback = callback;
    return 0;
}

int SipCallManager::SetVideoBitRate(int bitsPerSecond)
{
    m_videoBitRate = bitsPerSecond;
    return 0;
}

int SipCallManager::ClearCifResolutions()
{
    std::lock_guard<std::mutex> lock(m_videoMutex);
    m_cifResolutions.clear();
    return 0;
}

int SipCallManager::AddCifResolution(int width, int height, float frameRate)
{
    // Entries are appended without looking for duplicates, so a caller replacing the list calls
    // ClearCifResolutions first.
    std::lock_guard<std::mutex> lock(m_videoMutex);
    m_cifResolutions.emplace_back(width, height, frameRate);
    return 0;
}

std::vector<CIFResolution> SipCallManager::GetCifResolutions() const
{
    std::lock_guard<std::mutex> lock(m_videoMutex);
    return m_cifResolutions;
}

void SipCallManager::AddCodec(int codecId)
{
    if (!m_setUp)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_codecMutex);
    // Keeps the order of the calls, and an id added twice is listed twice.
    m_codecs.push_back(codecId);
}

void SipCallManager::ClearCodecs()
{
    std::lock_guard<std::recursive_mutex> lock(m_codecMutex);
    m_codecs.clear();
}

std::list<int> SipCallManager::GetCodecs() const
{
    std::lock_guard<std::recursive_mutex> lock(m_codecMutex);
    return m_codecs;
}

void SipCallManager::PostCommand(std::unique_ptr<vlm::CommonCommand> command)
{
    if (!command || !m_dum)
        return;
    // Ownership moves into a shared pointer because a lambda holding a unique_ptr can't be copied,
    // while a task may have to be. The command is destroyed with the last copy of the task.
    std::shared_ptr<vlm::CommonCommand> shared(std::move(command));
    m_dum->runOnSipThread([this, shared] { Guarded("CommonCommand", [&] { shared->executeCommand(); }); });
}

void SipCallManager::AddTimer(vlm::Timer* timer)
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    // The added hook asks for a new pass, so a timer due sooner than the currently armed wait is
    // not left until that wait ends.
    m_timers.Add(timer);
}

size_t SipCallManager::ProcessTimers(double nowMs)
{
    // The lock is held for the whole of Process, so code it runs must not call AddTimer or
    // TimerClock on this thread.
    std::lock_guard<std::mutex> lock(m_timerMutex);
    return m_timers.Process(nowMs);
}

void SipCallManager::SetTimerClock(std::function<double()> clock)
{
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        m_timerClock = std::move(clock);
    }
    // The armed wait was computed from the previous clock, so a pass is needed to work out a new
    // one. Passing an empty function goes back to the wall clock.
    WakeForWork();
}

double SipCallManager::TimerClock() const
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    // A supplied clock is called with m_timerMutex held, so it must not add timers or replace
    // itself.
    return m_timerClock ? m_timerClock() : TimeUtils::CurrentTimeMs();
}

// Takes no lock itself. The pointer leads into m_users and ends with its entry, so the caller must
// hold m_usersMutex for as long as it uses the result; the same goes for FindUserByCallId.
SipUser* SipCallManager::FindUser(uint64_t id)
{
    auto it = m_users.find(id);
    return it == m_users.end() ? nullptr : &it->second;
}

SipUser* SipCallManager::FindUserByCallId(std::string_view callId)
{
    for (auto& [id, user] : m_users)
        if (user.GetRegistrationCallId() == callId)
            return &user;
    return nullptr;
}

void SipCallManager::onSuccess(sipusage::ClientOutOfDialogReqHandle handle, const sipusage::SipMessage& response)
{
    (void)handle;
    KQ_DEBUG("OutOfDialog: answered " << response.Brief());
}

void SipCallManager::onFailure(sipusage::ClientOutOfDialogReqHandle handle, const sipusage::SipMessage& response)
{
    (void)handle;
    Guarded("OutOfDialog", [&] {
        KQ_DEBUG("OutOfDialog: failed " << response.Brief());
        ReportTlsFailure(response);
    });
}

void SipCallManager::onReceivedRequest(sipusage::ServerOutOfDialogReqHandle handle,
                                       const sipusage::SipMessage& request)
{
    Guarded("onReceivedRequest", [&] {
        KQ_DEBUG("onReceivedRequest: " << request.Brief());
        if (request.Method() == "OPTIONS") {
            // This branch and the MESSAGE one return at once, because the request must not be
            // answered a second time by the accept at the end.
            handle->answerOptions();
            return;
        }
        if (request.Method() == "MESSAGE") {
            // Nothing hands instant messages to the GUI here: a sender must
            // not be told that a message arrived when nobody will see it.
            handle->reject(kMessageNotDelivered);
            return;
        }
        if (request.Method() == "NOTIFY") {
            const std::string* event = request.Header("Event");
            if (!event || event->empty()) {
                KQ_DEBUG("onReceivedRequest: NOTIFY without Event");
            } else {
                KQ_DEBUG("onReceivedRequest: NOTIFY for " << *event);
                // Held until the event has been handed on, since the user found by MatchUser lives
                // in the map this lock guards.
                std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
                SipUser* user = MatchUser(request);
                if (!user) {
                    KQ_DEBUG("onReceivedRequest(NOTIFY): can't match user for " << request.Brief());
                } else if (sipusage::EqualsNoCase(EventPackage(*event), "message-summary")) {
                    if (request.ContentType() == MessageWaitingContents::StaticType())
                        SipMwiHandler::ParseMwiSendEvent(user->GetId(), MessageWaitingContents(request.Body()),
                                                         m_eventQueue);
                    else
                        KQ_DEBUG("onReceivedRequest(NOTIFY): MWI event with unknown content type");
                }
            }
        }
        // A NOTIFY gets 200 even when it has no Event header, matches no account or carries an
        // unknown body; those cases are only logged.
        handle->accept(200);
    });
}
