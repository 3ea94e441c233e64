// The SIP manager's frame: transports and their port rules, settings, the
// SIP thread's periodic work and commands, start and stop.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "callback_recorder.h"
#include "core/common_command.h"
#include "core/time_utils.h"
#include "core/timer.h"
#include "log_capture.h"
#include "peer_process.h"
#include "run_shell.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/usage_manager.h"
#include "test_ports.h"

using namespace std::chrono_literals;

namespace {

// Whether `ss` lists a listening socket of `protocol` ("u" or "t") on 127.0.0.1:port.
bool Listening(const char* protocol, int port)
{
    // The filter on the source port matters for the text search below: without it, looking for
    // port 506 would also hit a line for 5060. The error output is dropped, so a failed command
    // yields no address and reads as not listening.
    std::string command = std::string("ss -Hln") + protocol + " 'sport = :" + std::to_string(port) + "' 2>/dev/null";
    return RunShell(command).find("127.0.0.1:" + std::to_string(port)) != std::string::npos;
}

// Holds a socket bound to 127.0.0.1:port; Valid() false when the port was busy.
class PortHolder {
public:
    // Takes SOCK_DGRAM or SOCK_STREAM as the type. The socket is bound but never set to listen,
    // which is enough to keep others off the port while a held TCP port does not show up in
    // Listening.
    PortHolder(int type, int port)
    {
        m_fd = ::socket(AF_INET, type, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            // Marks the descriptor as gone, so Valid() reports the failure and the destructor does
            // not close it a second time.
            m_fd = -1;
        }
    }
    ~PortHolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would own the same descriptor and close it twice.
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A base port with `count` free UDP and TCP ports above it (bounded search).
int FreeRange(int count)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        // The whole block is reserved, so no test running beside this one is handed a port of it.
        int base = FreeUdpPortBlock(count);
        // Each port is tried for both protocols, since one that is free for UDP may be busy for
        // TCP. The holders let go at the end of every round, so the manager under test can bind
        // the ports afterwards.
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            PortHolder udp(SOCK_DGRAM, base + i);
            PortHolder tcp(SOCK_STREAM, base + i);
            free = udp.Valid() && tcp.Valid();
        }
        if (free)
            return base;
    }
    // Zero means that no block was found in 50 attempts; callers must check for it before adding
    // offsets.
    return 0;
}

// Every test builds its own managers as locals through Make. They are gone before the fixture's
// table is, which they point to.
class SipCallManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = std::make_unique<CallManagerCallbacks>();
        table->version = CM_API_VERSION;
        CallbackRecorder::Install(table.get());
        CallbackRecorder::Instance().Clear();
        // The options are static and shared by the whole process, so they are set before a manager
        // is built. Listening looks for sockets on this same address.
        SipCallManager::SetStackOptions({"127.0.0.1", {}});
    }
    // Puts the default options back, so that tests of other fixtures in this process do not
    // inherit the loopback address.
    void TearDown() override { SipCallManager::SetStackOptions({}); }

    // A SIP port of 0 means no transports at all. A TCP port of 0 takes the SIP port and -1 turns
    // off both TCP and TLS. A TLS port of 0 takes the one above TCP and -1 turns off TLS alone.
    std::unique_ptr<SipCallManager> Make(uint16_t sipPort, int tcpPort, int tlsPort)
    {
        return std::make_unique<SipCallManager>(table.get(), "KQ test rev.1", sipPort, tcpPort, tlsPort, true, true);
    }

    std::unique_ptr<CallManagerCallbacks> table;
};

TEST_F(SipCallManagerTest, ATakenSipPortMovesUdpButNotTcpAndTls)
{
    int base = FreeRange(3);
    ASSERT_NE(base, 0);
    // Only the UDP side of the base port is taken, so TCP can still open there.
    PortHolder taken(SOCK_DGRAM, base);
    ASSERT_TRUE(taken.Valid());
    auto manager = Make(static_cast<uint16_t>(base), 0, 0);
    EXPECT_TRUE(manager->IsSetUp());
    // UDP moves up by one. TCP keeps to the requested SIP port rather than following UDP, and TLS
    // goes above TCP. UDP and TLS then share the number base + 1, which works because UDP and TCP
    // ports are separate.
    EXPECT_EQ(manager->GetUdpPort(), base + 1);
    EXPECT_EQ(manager->GetTcpPort(), base);
    EXPECT_EQ(manager->GetTlsPort(), base + 1);
    EXPECT_TRUE(Listening("u", base + 1));
    EXPECT_TRUE(Listening("t", base));
    EXPECT_TRUE(Listening("t", base + 1));
    EXPECT_EQ(manager->GetUsageManager()->getTransportPort(sipusage::TransportType::Tls), base + 1);
}

TEST_F(SipCallManagerTest, ThirtyTakenPortsLeaveNoUdpTransport)
{
    // Thirty ports to occupy and one more that stays free, to show that the search stops before
    // it.
    int base = FreeRange(31);
    ASSERT_NE(base, 0);
    // Held by pointer because a PortHolder can be neither copied nor moved, which a growing vector
    // would require.
    std::vector<std::unique_ptr<PortHolder>> taken;
    for (int i = 0; i < 30; ++i) {
        taken.push_back(std::make_unique<PortHolder>(SOCK_DGRAM, base + i));
        ASSERT_TRUE(taken.back()->Valid());
    }
    auto manager = Make(static_cast<uint16_t>(base), -1, 0);
    EXPECT_TRUE(manager->IsSetUp());
    EXPECT_FALSE(manager->HasTransport(sipusage::TransportType::Udp));
    // The port number has moved past the last one tried, base + 29, but nothing was opened there.
    // After a failed search this getter alone does not tell whether UDP works; HasTransport does.
    EXPECT_EQ(manager->GetUdpPort(), base + 30);
    EXPECT_FALSE(Listening("u", base + 30));
}

TEST_F(SipCallManagerTest, TcpAndTlsPortRules)
{
    struct Case {
        const char* name;
        // Positive arguments are offsets so that the table does not depend on the base found at
        // run time. With a base of 20000, the row {4, 0, 4, 5} passes TCP port 20004 and expects
        // TLS on 20005.
        int tcpArgument;  // offsets from the base, or -1 / 0 as they are
        int tlsArgument;
        int tcpOffset;  // -1: no TCP transport
        int tlsOffset;  // -1: no TLS transport
    };
    const Case cases[] = {
        {"tcp -1: neither", -1, 0, -1, -1},
        {"tcp 0: the SIP port and the next for TLS", 0, 0, 0, 1},
        {"tls -1: no TLS", 0, -1, 0, -1},
        {"ports of their own", 5, 7, 5, 7},
        {"a TCP port of its own, TLS above it", 4, 0, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight ports cover the largest offset in the table, 7.
        int base = FreeRange(8);
        ASSERT_NE(base, 0);
        int tcp = c.tcpArgument > 0 ? base + c.tcpArgument : c.tcpArgument;
        int tls = c.tlsArgument > 0 ? base + c.tlsArgument : c.tlsArgument;
        auto manager = Make(static_cast<uint16_t>(base), tcp, tls);
        EXPECT_TRUE(Listening("u", base));
        EXPECT_EQ(manager->HasTransport(sipusage::TransportType::Tcp), c.tcpOffset >= 0);
        EXPECT_EQ(manager->HasTransport(sipusage::TransportType::Tls), c.tlsOffset >= 0);
        // Looks at the whole block, not just the expected ports, so a transport opened on a wrong
        // port fails as well as a missing one.
        for (int offset = 0; offset < 8; ++offset)
            EXPECT_EQ(Listening("t", base + offset), offset == c.tcpOffset || offset == c.tlsOffset) << offset;
    }
}

TEST_F(SipCallManagerTest, WithoutASipPortItRunsWithoutTransports)
{
    auto manager = Make(0, 0, 0);
    EXPECT_TRUE(manager->IsSetUp());
    // The SIP thread runs even without transports, which lets the timer and command tests below do
    // without ports.
    EXPECT_TRUE(manager->IsRunning());
    for (auto type : {sipusage::TransportType::Udp, sipusage::TransportType::Tcp, sipusage::TransportType::Tls})
        EXPECT_FALSE(manager->HasTransport(type));
    EXPECT_EQ(manager->GetUdpPort(), 0);
}

// The counter is atomic because OnTimer runs on the SIP thread while the test polls it from its
// own.
class CountingHandler : public vlm::TimerHandler {
public:
    void OnTimer(vlm::Timer&, double) override { ++fired; }
    std::atomic<int> fired{0};
};

TEST_F(SipCallManagerTest, ThePeriodicPassFiresDueTimersAndCommandsRunOnTheSipThread)
{
    auto manager = Make(0, 0, 0);
    CountingHandler handler;
    // The manager takes ownership of the raw pointer. One timer is due in 10 ms and the other in
    // 3,600,000 ms, so exactly one may fire during the test.
    manager->AddTimer(new vlm::Timer(TimeUtils::CurrentTimeMs() + 10, &handler));
    manager->AddTimer(new vlm::Timer(TimeUtils::CurrentTimeMs() + 3600 * 1000.0, &handler));
    EXPECT_TRUE(WaitFor([&] { return handler.fired.load() == 1; }, 3000ms));

    // Reports where the command ran: 1 on the SIP thread, 2 on another. The initial 0 means it has
    // not run yet, which is what the wait below looks for.
    struct Probe : vlm::CommonCommand {
        Probe(sipusage::UsageManager* dum, std::atomic<int>* state) : dum(dum), state(state) {}
        void executeCommand() override { *state = dum->isSipThread() ? 1 : 2; }
        sipusage::UsageManager* dum;
        std::atomic<int>* state;
    };
    std::atomic<int> state{0};
    manager->PostCommand(std::make_unique<Probe>(manager->GetUsageManager(), &state));
    EXPECT_TRUE(WaitFor([&] { return state.load() != 0; }, 3000ms));
    EXPECT_EQ(state.load(), 1);
    // The timer an hour away is deleted unfired with the manager.
    manager.reset();
    EXPECT_EQ(handler.fired.load(), 1);
}

// The SIP thread sleeps while nothing is due: an idle manager arms no timed
// work, a queued timer arms it for its expiry, and a test's clock, which
// moves without telling anyone, is looked at every pass.
TEST_F(SipCallManagerTest, TimedWorkIsArmedForWhatIsDueAndNothingElse)
{
    auto manager = Make(0, 0, 0);
    // Asks on the SIP thread itself, where the timed work is planned. runSync returns after the
    // lambda has run, so `delay` can be captured by reference and read right away. An empty result
    // means that no work is armed.
    auto nextDelay = [&] {
        std::optional<uint64_t> delay;
        manager->GetUsageManager()->runSync([&] { delay = manager->NextWorkDelayMs(); });
        return delay;
    };
    EXPECT_EQ(nextDelay(), std::nullopt);

    CountingHandler handler;
    manager->AddTimer(new vlm::Timer(TimeUtils::CurrentTimeMs() + 3600 * 1000.0, &handler));
    const std::optional<uint64_t> farAway = nextDelay();
    ASSERT_TRUE(farAway.has_value());
    EXPECT_GT(*farAway, 1000u) << "an hour away is not polled for";
    // The nearer timer must take over although it was queued second, because the earliest expiry
    // sets the delay.
    manager->AddTimer(new vlm::Timer(TimeUtils::CurrentTimeMs() + 20000, &handler));
    const std::optional<uint64_t> soon = nextDelay();
    ASSERT_TRUE(soon.has_value());
    // The upper limit leaves one millisecond for rounding, and the lower one lets a slow machine
    // lose almost ten seconds before the test fails.
    EXPECT_LE(*soon, 20001u);
    EXPECT_GT(*soon, 10000u);
    EXPECT_EQ(handler.fired.load(), 0);

    // Atomic because the manager may read the clock from the SIP thread. While a clock is set, the
    // delay is the fixed polling interval, even with a timer queued.
    std::atomic<double> clock{1.0e12};
    manager->SetTimerClock([&] { return clock.load(); });
    EXPECT_EQ(nextDelay(), SipCallManager::kPolledClockPassMs);
    // A null clock returns to the normal time source, and the timer 20 seconds away decides the
    // delay again.
    manager->SetTimerClock(nullptr);
    const std::optional<uint64_t> back = nextDelay();
    ASSERT_TRUE(back.has_value());
    EXPECT_LE(*back, 20001u);
    // A replaced STUN clock is enough on its own to bring the polling back.
    manager->SetStunClock([] { return 5u; });
    EXPECT_EQ(nextDelay(), SipCallManager::kPolledClockPassMs);
}

// A thread may hold the calls while it waits for the SIP thread: the timed
// work then leaves the calls for a moment later instead of stopping the SIP
// thread behind the lock.
TEST_F(SipCallManagerTest, TimedWorkNeverWaitsForTheCalls)
{
    auto manager = Make(0, 0, 0);
    struct Probe : vlm::CommonCommand {
        explicit Probe(std::atomic<bool>* ran) : ran(ran) {}
        void executeCommand() override { *ran = true; }
        std::atomic<bool>* ran;
    };
    std::atomic<bool> ran{false};
    std::optional<uint64_t> delay;
    {
        // The test thread keeps the calls locked while the SIP thread is woken and given a
        // command. If the timed pass waited for this lock, the probe behind it would not get to
        // run.
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        manager->WakeForWork();
        manager->PostCommand(std::make_unique<Probe>(&ran));
        EXPECT_TRUE(WaitFor([&] { return ran.load(); }, 3000ms)) << "the SIP thread went on";
        // Asked only once the probe has run. With the SIP thread stuck behind the lock held here,
        // runSync would wait forever and the test would hang instead of failing.
        if (ran.load())
            manager->GetUsageManager()->runSync([&] { delay = manager->NextWorkDelayMs(); });
    }
    // Also fails when the wait above timed out, since `delay` then was never filled.
    ASSERT_TRUE(delay.has_value());
    EXPECT_LE(*delay, SipCallManager::kBusyCallsRetryMs + 1) << "looked at again soon";
    manager->GetUsageManager()->runSync([&] { delay = manager->NextWorkDelayMs(); });
    EXPECT_EQ(delay, std::nullopt) << "nothing is due once the calls are free";
}

TEST_F(SipCallManagerTest, SettersStoreTheirValues)
{
    auto manager = Make(0, 0, 0);
    {
        // The port allocator is read under the calls mutex, here and below.
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        EXPECT_EQ(manager->RtpPorts().GetBase(), 33000);
        EXPECT_EQ(manager->RtpPorts().GetCount(), 128);
    }
    // An odd base moves up to the next even port, 33001 to 33002, and the allocator follows. At
    // 65535 the next even number would exceed the port range, so it moves down to 65534.
    manager->SetRtpBasePort(33001);
    EXPECT_EQ(manager->GetRtpBasePort(), 33002);
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        EXPECT_EQ(manager->RtpPorts().GetBase(), 33002);
        // The first even port from the base that no other program holds: a
        // test running beside this one may have the base itself.
        const int port = manager->RtpPorts().Allocate();
        EXPECT_GE(port, 33002);
        EXPECT_EQ(port % 2, 0);
    }
    manager->SetRtpBasePort(40000);
    EXPECT_EQ(manager->GetRtpBasePort(), 40000);
    manager->SetRtpBasePort(65535);
    EXPECT_EQ(manager->GetRtpBasePort(), 65534);

    // The list keeps the order of the calls and also repeated entries.
    manager->AddCodec(0);
    manager->AddCodec(8);
    manager->AddCodec(0);
    EXPECT_EQ(manager->GetCodecs(), (std::list<int>{0, 8, 0}));
    manager->ClearCodecs();
    EXPECT_TRUE(manager->GetCodecs().empty());

    manager->SetSdpSessionName("session");
    // A null name is ignored, so the earlier "session" stays.
    manager->SetSdpSessionName(nullptr);
    manager->SetSdpOriginUser("origin");
    manager->SetSdpUri("http://example.test/");
    manager->SetSdpEmail("me@example.test");
    EXPECT_EQ(manager->GetSdpSessionName(), "session");
    EXPECT_EQ(manager->GetSdpOriginUser(), "origin");
    EXPECT_EQ(manager->GetSdpUri(), "http://example.test/");
    EXPECT_EQ(manager->GetSdpEmail(), "me@example.test");

    // Until a value is set, -1 is reported.
    EXPECT_EQ(manager->GetRtpDscp(), -1);
    manager->SetRtpDscp(46);
    EXPECT_EQ(manager->GetRtpDscp(), 46);
    EXPECT_EQ(manager->SetFaxEnabled(false), 0);
    EXPECT_FALSE(manager->GetFaxEnabled());
    EXPECT_EQ(manager->GetVideoBitRate(), 1256000);
    EXPECT_EQ(manager->UnsupportedUserOperation(), -2);
    EXPECT_EQ(manager->UnsupportedCallOperation(), -2);
}

TEST_F(SipCallManagerTest, SignallingDscpIsProcessWideAndKeptForLaterSockets)
{
    // The value is static and outlives the managers, so it is saved here and put back once both
    // are gone. Otherwise later tests in this process would start with 26.
    int previous = SipCallManager::g_SignalDSCP.load();
    {
        auto manager = Make(0, 0, 0);
        manager->SetSignalDscp(26);
        EXPECT_EQ(manager->GetSignalDscp(), 26);
        EXPECT_EQ(SipCallManager::g_SignalDSCP.load(), 26);
        // This manager is built after the change and never told about it, so its 26 can only come
        // from the shared value.
        auto next = Make(0, 0, 0);
        EXPECT_EQ(next->GetSignalDscp(), 26);
    }
    SipCallManager::g_SignalDSCP = previous;
}

TEST_F(SipCallManagerTest, FiftyStartsAndStopsLeaveNothingBehind)
{
    // Two ports: UDP and TCP share the first, and TLS takes the second in the cycles that open it.
    int base = FreeRange(2);
    ASSERT_NE(base, 0);
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE(cycle);
        // Every tenth cycle opens TLS too; its key making is the slow part.
        auto manager = Make(static_cast<uint16_t>(base), 0, cycle % 10 == 0 ? 0 : -1);
        // Also the check for leftovers between cycles: a UDP socket still open from the previous
        // manager would push this one to base + 1.
        ASSERT_EQ(manager->GetUdpPort(), base);
        manager.reset();
    }
    EXPECT_FALSE(Listening("u", base));
    EXPECT_FALSE(Listening("t", base));
}

}  // namespace
