// NAT discovery through the SIP socket against a scripted STUN server per
// kind of NAT, on a test clock: the result, when it comes, and the resends.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "callback_recorder.h"
#include "peer_process.h"
#include "scripted_stun_server.h"
#include "sip/stun_server.h"
#include "sip_manager_fixture.h"
#include "sip_usage/message_decorator.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/udp_transport.h"
#include "sip_usage/usage_manager.h"
#include "stun_test_support.h"
#include "test_dns_server.h"
#include "test_ports.h"

using namespace std::chrono_literals;
using Nat = ScriptedStunServer::Nat;

namespace {

// The test clock moves in steps of this; the schedule's offsets are multiples of it.
constexpr uint32_t kStepMs = 50;

class StunDiscovery : public SipManagerFixture {
protected:
    void SetUp() override
    {
        SipManagerFixture::SetUp();
        // Host names are looked up in the test's own DNS server.
        dns.AddA("stun.test", "127.0.0.1");
        SipCallManager::SetStackOptions({"127.0.0.1", {dns.Address()}});
        sipPort = FreeUdpPort();
        MakeManager(sipPort, false);
        ASSERT_TRUE(manager->IsSetUp());
        manager->SetStunClock([this] { return now.load(); });
        // Ports of their own, reserved apart from parallel tests, so the
        // first port handed out is the base.
        const auto base = static_cast<uint16_t>(FreeUdpPortBlock(8));
        manager->SetRtpBasePort(base);
    }

    // One server of the manager in front of a scripted one.
    struct Row {
        const char* name;
        Nat nat;
        int result;
        std::unique_ptr<ScriptedStunServer> peer;
        uint64_t id = 0;
        // Test clock time of each request, in the order they arrived.
        std::vector<std::pair<uint32_t, ScriptedStunServer::Request>> sent;
        uint32_t finishedAt = 0;
    };

    void AddRow(Row& row, ScriptedStunServer::Options options = {})
    {
        options.nat = row.nat;
        options.sipPort = static_cast<uint16_t>(sipPort);
        options.publicSipPort = static_cast<uint16_t>(40000 + rows);
        ++rows;
        row.peer = std::make_unique<ScriptedStunServer>(options);
        ASSERT_TRUE(row.peer->Start());
        row.id = AddLoopbackStunServer(*manager, row.peer->Port());
        ASSERT_NE(row.id, 0u) << row.name;
    }

    // Waits until the last request of the row's server has reached the
    // scripted server and, when it answers, until the answer is in: the
    // test clock must not overtake the loopback.
    void Settle(Row& row)
    {
        sipusage::UdpTransport* transport = manager->GetUsageManager()->getUdpTransport();
        StunMessage::TransactionId id{};
        if (!transport->stunTransactionId(static_cast<uint32_t>(row.id), id))
            return;
        const std::string text(id.begin(), id.end());
        ScriptedStunServer::Request request;
        ASSERT_TRUE(WaitFor([&] { return row.peer->Find(text, request); }, 10000ms)) << row.name;
        if (request.answered) {
            sipusage::TransportTuple mapped, changed;
            ASSERT_TRUE(WaitFor([&] {
                // Taken by a poll already, or waiting in the record.
                return transport->stunResult(mapped, changed, static_cast<uint32_t>(row.id)) ||
                       !transport->stunTransactionId(static_cast<uint32_t>(row.id), id) ||
                       std::string(id.begin(), id.end()) != text;
            }, 10000ms)) << row.name;
        }
        // Port requests likewise: their answers must wait on the entry's socket.
        std::vector<std::pair<std::string, int>> ports;
        {
            std::lock_guard<std::recursive_mutex> lock(manager->StunMutex());
            if (StunServer* server = manager->FindStunServer(row.id))
                for (auto& [port, entry] : server->Ports())
                    if (!entry.resolved)
                        ports.emplace_back(std::string(entry.transactionId.begin(), entry.transactionId.end()),
                                           entry.socket);
        }
        for (const auto& port : ports) {
            const std::string text = port.first;
            const int socket = port.second;
            ScriptedStunServer::Request asked;
            ASSERT_TRUE(WaitFor([&] { return row.peer->Find(text, asked); }, 10000ms)) << row.name;
            if (asked.answered) {
                ASSERT_TRUE(WaitFor([&] {
                    std::lock_guard<std::recursive_mutex> lock(manager->StunMutex());
                    char byte;
                    StunServer* server = manager->FindStunServer(row.id);
                    if (!server || server->Ports().empty() || server->Ports().begin()->second.resolved)
                        return true;
                    return ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
                }, 10000ms)) << row.name;
            }
        }
        std::vector<ScriptedStunServer::Request> all = row.peer->Requests();
        for (size_t i = row.sent.size(); i < all.size(); ++i)
            row.sent.emplace_back(now.load(), all[i]);
    }

    // Runs the test clock on for `durationMs`, polling at every step.
    void Run(std::vector<Row*> running, uint32_t durationMs)
    {
        for (Row* row : running)
            Settle(*row);
        const uint32_t start = now.load();
        for (uint32_t t = start + kStepMs; t <= start + durationMs; t += kStepMs) {
            now = t;
            manager->PollStunServers();
            for (Row* row : running) {
                Settle(*row);
                if (row->finishedAt == 0 && manager->GetStunMappedValid(row->id) == 1)
                    row->finishedAt = t;
            }
        }
    }

    std::vector<RecordedEvent> Finished()
    {
        manager->GetEventQueue().DispatchEvents();
        return CallbackRecorder::Instance().EventsOf(CM_EV_STUN_DISCOVERY_FINISHED);
    }

    TestDnsServer dns;
    int sipPort = 0;
    int rows = 0;
    std::atomic<uint32_t> now{0};
};

}  // namespace

TEST_F(StunDiscovery, EachKindOfNatGivesItsResultOnTheSchedule)
{
    Row table[] = {
        {"blocked", Nat::Blocked, 0},
        {"symmetric firewall", Nat::SymmetricFirewall, 1},
        {"open internet", Nat::Open, 2},
        {"full cone", Nat::FullCone, 3},
        {"symmetric NAT", Nat::Symmetric, 4},
        {"port restricted cone", Nat::PortRestrictedCone, 5},
        {"restricted cone", Nat::RestrictedCone, 6},
    };
    std::vector<Row*> running;
    for (Row& row : table) {
        AddRow(row);
        ASSERT_EQ(manager->ResolveStunServer(row.id), 0) << row.name;
        EXPECT_EQ(manager->IsStunActive(row.id), 1) << "a dotted host starts at once: " << row.name;
        running.push_back(&row);
    }
    Run(running, 25000);

    const std::vector<uint16_t> schedule = {0, 100, 300, 700, 1500, 3100, 4700, 6300, 7900, 9500};
    std::vector<RecordedEvent> events = Finished();
    for (Row& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(manager->GetStunNatType(row.id), row.result);
        EXPECT_EQ(manager->GetStunMappedValid(row.id), 1);
        int count = 0;
        for (const RecordedEvent& e : events)
            if (e.args.at(0) == std::to_string(row.id)) {
                ++count;
                EXPECT_EQ(e.args.at(1), std::to_string(row.result));
            }
        EXPECT_EQ(count, 1) << "one discovery event per server";
        ASSERT_FALSE(row.sent.empty());
        EXPECT_EQ(row.sent.front().first, 0u) << "test I leaves at once";
        EXPECT_EQ(row.sent.front().second.changeRequest, 0u);
    }

    // Test I times out: resends on the schedule, then blocked about 9.5 s on.
    Row& blocked = table[0];
    ASSERT_EQ(blocked.sent.size(), schedule.size());
    for (size_t i = 0; i < schedule.size(); ++i)
        EXPECT_EQ(blocked.sent[i].first, schedule[i]) << "resend " << i;
    EXPECT_GE(blocked.finishedAt, 9500u);
    EXPECT_LE(blocked.finishedAt, 9500u + kStepMs);

    // Test II times out behind a firewall: result 1 about 9.5 s after it first left.
    Row& firewall = table[1];
    std::vector<uint32_t> testTwo;
    for (const auto& [t, request] : firewall.sent)
        if (request.changeRequest == 6)
            testTwo.push_back(t);
    ASSERT_EQ(testTwo.size(), schedule.size());
    // Test II leaves from the SIP thread when test I's answer is in; on a busy
    // machine the scripted server may see it only after the test clock's next
    // step, so its start is read back from the first resend.
    const uint32_t testTwoStart = testTwo[1] - schedule[1];
    EXPECT_LE(testTwo[0] - testTwoStart, kStepMs);
    for (size_t i = 1; i < schedule.size(); ++i)
        EXPECT_EQ(testTwo[i] - testTwoStart, schedule[i]) << "resend " << i;
    EXPECT_GE(firewall.finishedAt - testTwoStart, 9500u);
    EXPECT_LE(firewall.finishedAt - testTwoStart, 9500u + kStepMs);

    // Open internet: two tests, I then II, nothing more.
    ASSERT_EQ(table[2].sent.size(), 2u);
    EXPECT_EQ(table[2].sent[1].second.changeRequest, 6u);

    // Behind a NAT the mapping is the public address the server saw.
    EXPECT_EQ(manager->GetStunMappedAddress(table[3].id), 0x7f000002);
    EXPECT_EQ(manager->GetStunMappedPort(table[3].id), 40003);

    // Symmetric: test I to the other address shows another mapping.
    bool toOther = false;
    for (const auto& [t, request] : table[4].sent)
        toOther = toOther || (request.toOtherAddress && request.changeRequest == 0);
    EXPECT_TRUE(toOther);

    // Port restricted: II and III both time out, so the result takes about 19 s.
    EXPECT_GE(table[5].finishedAt, 19000u);
    bool testThree = false;
    for (const auto& [t, request] : table[6].sent)
        testThree = testThree || request.changeRequest == 2;
    EXPECT_TRUE(testThree) << "a restricted cone answers test III";
}

TEST_F(StunDiscovery, AFinishedServerIsNotRestartedAndItsHostCanBeLookedUpAgain)
{
    Row row{"full cone", Nat::FullCone, 3};
    AddRow(row);
    // Nothing to start without a host or a port; an unknown server is -2.
    uint64_t bare = 0;
    ASSERT_EQ(manager->AddStunServer(&bare), 0);
    EXPECT_EQ(manager->ResolveStunServer(bare), -2);
    EXPECT_EQ(manager->IsStunActive(bare), 0);
    EXPECT_EQ(manager->ResolveStunServer(bare + 1000), -2);
    EXPECT_EQ(manager->GetStunNatType(bare + 1000), 255);
    EXPECT_EQ(manager->IsStunActive(bare + 1000), -1);
    EXPECT_EQ(manager->GetStunMappedValid(bare + 1000), -1);
    EXPECT_EQ(manager->GetStunMappedAddress(bare + 1000), -1);
    EXPECT_FALSE(manager->GetStunServerHost(bare + 1000));
    EXPECT_EQ(manager->SetStunServerHost(bare, nullptr), -2);
    EXPECT_EQ(manager->SetStunRefreshInterval(bare, 0), -2);
    EXPECT_EQ(manager->SetStunRefreshInterval(bare, -5), -2);
    EXPECT_EQ(manager->StopUsingStun(bare), -2) << "already idle";

    ASSERT_EQ(manager->ResolveStunServer(row.id), 0);
    Run({&row}, 1000);
    ASSERT_EQ(manager->GetStunNatType(row.id), 3);
    const size_t sent = row.peer->Requests().size();
    // Resolving a finished server starts nothing and keeps its mapping valid.
    EXPECT_EQ(manager->ResolveStunServer(row.id), 0);
    EXPECT_EQ(manager->GetStunMappedValid(row.id), 1);
    now = now + kStepMs;
    manager->PollStunServers();
    EXPECT_EQ(row.peer->Requests().size(), sent);
    EXPECT_EQ(Finished().size(), 1u);

    // Stopping makes it idle; a new host is looked up again: a name that
    // resolves starts discovery, one that does not reads as blocked UDP.
    EXPECT_EQ(manager->StopUsingStun(row.id), 0);
    EXPECT_EQ(manager->IsStunActive(row.id), 0);
    ASSERT_EQ(manager->SetStunServerHost(row.id, "stun.test"), 0);
    EXPECT_EQ(*manager->GetStunServerHost(row.id), "stun.test");
    ASSERT_EQ(manager->ResolveStunServer(row.id), 0);
    EXPECT_EQ(manager->IsStunActive(row.id), 1) << "state 1 while the name is looked up";
    // The test clock waits for the answer to start discovery.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::recursive_mutex> lock(manager->StunMutex());
        return manager->FindStunServer(row.id)->GetState() == StunServer::STUN_DISCOVERING;
    }, 30000ms));
    EXPECT_GE(dns.Queries("stun.test", 1), 1);
    Run({&row}, 1000);
    EXPECT_EQ(Finished().size(), 2u);
    EXPECT_EQ(manager->GetStunNatType(row.id), 3);

    ASSERT_EQ(manager->StopUsingStun(row.id), 0);
    ASSERT_EQ(manager->SetStunServerHost(row.id, "stun.invalid"), 0);
    ASSERT_EQ(manager->ResolveStunServer(row.id), 0);
    ASSERT_TRUE(WaitFor([&] { return Finished().size() == 3; }, 30000ms));
    EXPECT_EQ(Finished().back().args, (std::vector<std::string>{std::to_string(row.id), "0"}));
    EXPECT_EQ(manager->IsStunActive(row.id), 0);
    EXPECT_EQ(manager->RemoveStunServer(row.id), -2) << "-2 also after a removal";
    EXPECT_EQ(manager->IsStunActive(row.id), -1);
}

TEST_F(StunDiscovery, MappedPortsAreReportedOnceAndFailuresGiveTheirPortBack)
{
    struct Case {
        const char* name;
        bool answerPorts;
        std::string result;
        bool portStaysTaken;
    } cases[] = {
        {"answered", true, "0", true},
        {"never answered", false, "-2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackRecorder::Instance().Clear();
        Row row{"full cone", Nat::FullCone, 3};
        ScriptedStunServer::Options options;
        options.answerPorts = c.answerPorts;
        AddRow(row, options);
        ASSERT_EQ(manager->ResolveStunServer(row.id), 0);
        Run({&row}, 500);
        ASSERT_EQ(manager->GetStunNatType(row.id), 3);
        long account = manager->AddUser("alice", "pw", "", "127.0.0.1", "Alice");
        ASSERT_NE(account, -1);
        EXPECT_EQ(manager->AddStunPort(static_cast<uint64_t>(account), nullptr), -2) << "no server bound yet";
        ASSERT_EQ(manager->SetUserStunServer(row.id, static_cast<uint64_t>(account)), 0);
        int handler = 0;
        ASSERT_EQ(manager->AddStunPort(static_cast<uint64_t>(account), &handler), 0);
        const uint16_t port = FirstTakenRtpPort(*manager);
        ASSERT_NE(port, 0) << "the entry holds a port of the pool";
        Run({&row}, 11000);
        manager->GetEventQueue().DispatchEvents();
        std::vector<RecordedEvent> ready = CallbackRecorder::Instance().EventsOf(CM_EV_STUN_PORT_READY);
        ASSERT_EQ(ready.size(), 1u) << "reported once";
        EXPECT_EQ(ready[0].args.at(0), std::to_string(account));
        EXPECT_EQ(ready[0].args.at(1), std::to_string(StunPortEntry::kNoCall));
        EXPECT_EQ(ready[0].args.at(3), c.result);
        {
            std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
            EXPECT_EQ(manager->RtpPorts().IsTaken(port), c.portStaysTaken);
        }
        // Stopping drops what is left; the port goes back then.
        EXPECT_EQ(manager->StopUsingStun(row.id), 0);
        {
            std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
            EXPECT_FALSE(manager->RtpPorts().IsTaken(port));
        }
        EXPECT_EQ(manager->RemoveUser(static_cast<uint64_t>(account)), 0);
        manager->RemoveStunServer(row.id);
    }
}

TEST_F(StunDiscovery, RefreshAsksAgainForTheSipSocketAndEveryMappedPort)
{
    Row row{"full cone", Nat::FullCone, 3};
    AddRow(row);
    ASSERT_EQ(manager->SetStunRefreshInterval(row.id, 2), 0);
    ASSERT_EQ(manager->ResolveStunServer(row.id), 0);
    Run({&row}, 500);
    long account = manager->AddUser("alice", "pw", "", "127.0.0.1", "Alice");
    ASSERT_EQ(manager->SetUserStunServer(row.id, static_cast<uint64_t>(account)), 0);
    ASSERT_EQ(manager->AddStunPort(static_cast<uint64_t>(account), nullptr), 0);
    const uint16_t port = FirstTakenRtpPort(*manager);
    ASSERT_NE(port, 0);
    Run({&row}, 500);
    auto count = [&](bool sipSocket) {
        std::vector<ScriptedStunServer::Request> requests = row.peer->Requests();
        return std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
            return sipSocket ? r.sourcePort == sipPort : r.sourcePort == port;
        });
    };
    const long sip = count(true), mapped = count(false);
    EXPECT_EQ(mapped, 1);
    // Three intervals: each brings one more test I and one more port request.
    Run({&row}, 6000);
    EXPECT_EQ(count(true) - sip, 3);
    EXPECT_EQ(count(false) - mapped, 3);
    EXPECT_EQ(manager->GetStunMappedPort(row.id), 40000);
    EXPECT_EQ(manager->GetStunNatType(row.id), 3) << "a refresh is not a new discovery";
    manager->GetEventQueue().DispatchEvents();
    EXPECT_EQ(CallbackRecorder::Instance().EventsOf(CM_EV_STUN_DISCOVERY_FINISHED).size(), 1u);
    EXPECT_EQ(CallbackRecorder::Instance().EventsOf(CM_EV_STUN_PORT_READY).size(), 1u);
}

TEST_F(StunDiscovery, AnExhaustedPoolRefusesAPortAndARemovedServerDecoratesNothing)
{
    Row row{"full cone", Nat::FullCone, 3};
    AddRow(row);
    ASSERT_EQ(manager->ResolveStunServer(row.id), 0);
    Run({&row}, 500);
    long account = manager->AddUser("alice", "pw", "", "127.0.0.1", "Alice");
    ASSERT_EQ(manager->SetUserStunServer(row.id, static_cast<uint64_t>(account)), 0);
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        manager->RtpPorts().SetBase(manager->GetRtpBasePort(), 1);
    }
    ASSERT_EQ(manager->AddStunPort(static_cast<uint64_t>(account), nullptr), 0);
    EXPECT_EQ(manager->AddStunPort(static_cast<uint64_t>(account), nullptr), -2) << "no port 0";

    // The account's decorator writes the mapping into the Via while the
    // server lives, and nothing once it is removed.
    std::shared_ptr<sipusage::MessageDecorator> decorator;
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        decorator = manager->FindUser(static_cast<uint64_t>(account))->GetProfile()->getOutboundDecorator();
    }
    ASSERT_TRUE(decorator);
    auto decorated = [&] {
        sipusage::SipMessage request = sipusage::SipMessage::MakeRequest("OPTIONS", "sip:bob@127.0.0.1");
        request.AddHeader("Via", "SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKabc;rport");
        decorator->decorateRequest(request, {}, {});
        return *request.Header("Via");
    };
    EXPECT_EQ(decorated(), "SIP/2.0/UDP 127.0.0.2:40000;branch=z9hG4bKabc;rport");
    EXPECT_EQ(manager->RemoveStunServer(row.id), -2);
    EXPECT_EQ(decorated(), "SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKabc;rport");
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        EXPECT_EQ(manager->FindUser(static_cast<uint64_t>(account))->GetStunServer(), nullptr);
    }
    // The port of the dropped entry is back.
    std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
    EXPECT_FALSE(manager->RtpPorts().IsTaken(manager->GetRtpBasePort()));
}
