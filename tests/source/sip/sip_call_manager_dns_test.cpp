// Host look-ups of the SIP side against a name server played by the test,
// and the stack's own NAPTR and SRV look-ups through it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "callback_recorder.h"
#include "log_capture.h"
#include "peer_process.h"
#include "sip/sip_call_manager.h"
#include "sip/sip_dns_stub.h"
#include "sip/vlm_dns_result.h"
#include "sip_manager_fixture.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/usage_manager.h"
#include "test_dns_server.h"
#include "test_ports.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;

namespace {

// DNS record type numbers, used to ask the test server how often a name was queried for that type.
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeSrv = 33;
constexpr uint16_t kTypeNaptr = 35;

class SipDnsTest : public SipManagerFixture {
protected:
    void SetUp() override
    {
        SipManagerFixture::SetUp();
        // The options are static and must be set before the manager is made, so that its look-ups
        // go to the test's name server.
        SipCallManager::SetStackOptions({"127.0.0.1", {dns.Address()}});
        MakeManager(FreeUdpPort(), true);
    }

    // Puts the account straight into the table, so the test chooses its id. The caller holds
    // UsersMutex, and the reference is good only while the entry stays in the table. An id already
    // present would keep its old account, since emplace does not replace.
    SipUser& AddAccount(uint64_t id, const std::string& user)
    {
        auto [it, added] = manager->Users().emplace(
            id, SipUser(manager->GetUsageManager(), manager->GetMasterProfile(), id, user, "pw", "", "example.test",
                        user, true));
        return it->second;
    }

    void Resolve(uint64_t id, const std::string& host)
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        SipUser& user = AddAccount(id, "user" + std::to_string(id));
        manager->StartServerLookup(user, host);
    }

    // Waits until the account's look-up has ended; its server address then.
    uint32_t ServerAddressOnceDone(uint64_t id)
    {
        // The lock is taken afresh for each poll and dropped in between, so the thread that
        // delivers the answer can get at the account. A null look-up marks the end for success and
        // failure alike; the address tells them apart, being 0 after a failure.
        auto done = [&] {
            std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
            return manager->FindUser(id)->GetDnsLookup() == nullptr;
        };
        EXPECT_TRUE(WaitFor(done, 5000ms));
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        return manager->FindUser(id)->GetServerAddress();
    }

    TestDnsServer dns;
};

TEST_F(SipDnsTest, AccountHostsResolveIndependently)
{
    dns.AddA("pbx.example.test", "192.0.2.77");
    dns.AddA("other.example.test", "198.51.100.3");
    LogCapture log;
    Resolve(1, "pbx.example.test");
    Resolve(2, "other.example.test");
    EXPECT_EQ(ServerAddressOnceDone(1), 0xc000024du);
    EXPECT_EQ(ServerAddressOnceDone(2), 0xc6336403u);
    EXPECT_EQ(log.Count("Resolving pbx.example.test"), 1);
    EXPECT_EQ(log.Count("Resolve success for pbx.example.test : 192.0.2.77"), 1) << log.Text();
    EXPECT_EQ(log.Count("SipCallManager::onDnsResult"), 2);
}

TEST_F(SipDnsTest, AHostThatDoesNotResolveLeavesTheAddressEmpty)
{
    LogCapture log;
    // The name was never added to the test server, so the look-up ends in a failure and not in an
    // address.
    Resolve(3, "missing.example.test");
    EXPECT_EQ(ServerAddressOnceDone(3), 0u);
    EXPECT_EQ(log.Count("Resolve failed for missing.example.test msg: "), 1) << log.Text();
    EXPECT_EQ(log.Count("SipCallManager::onDnsFailed"), 1);
    // Nothing reaches the GUI for an account.
    manager->GetEventQueue().DispatchEvents();
    EXPECT_TRUE(CallbackRecorder::Instance().Events().empty());
}

TEST_F(SipDnsTest, ADottedAddressNeedsNoLookup)
{
    Resolve(4, "203.0.113.9");
    std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
    EXPECT_EQ(manager->FindUser(4)->GetDnsLookup(), nullptr);
    EXPECT_EQ(manager->FindUser(4)->GetServerAddress(), 0xcb007109u);
    EXPECT_EQ(dns.Queries("203.0.113.9", kTypeA), 0);
}

TEST_F(SipDnsTest, AnAccountRemovedBeforeTheAnswerChangesNothing)
{
    dns.AddA("pbx.example.test", "192.0.2.77");
    LogCapture log;
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        SipUser& user = AddAccount(5, "gone");
        manager->StartServerLookup(user, "pbx.example.test");
        // Erased under the same lock that covered the start of the look-up, so the answer comes
        // back for an id that is no longer in the table. The reference taken above is dead from
        // here on.
        manager->Users().erase(5);
    }
    // Waits on the log because the account is gone: ServerAddressOnceDone would dereference the
    // null that FindUser returns for it.
    EXPECT_TRUE(WaitFor([&] { return log.Contains("SipCallManager::onDnsResult"); }, 5000ms));
    EXPECT_EQ(manager->GetDnsStub()->PendingCount(), 0u);
}

TEST_F(SipDnsTest, LookupsStillWorkAfterAReset)
{
    dns.AddA("pbx.example.test", "192.0.2.77");
    LogCapture log;
    // The reset is posted as a command, and the next look-up starts without waiting for it to run.
    EXPECT_EQ(manager->ResetDns(), 0);
    EXPECT_EQ(log.Count("ResetDns: posting reset command"), 1);
    Resolve(6, "pbx.example.test");
    EXPECT_EQ(ServerAddressOnceDone(6), 0xc000024du);
}

TEST_F(SipDnsTest, LookupsPendingAtShutDownAreDropped)
{
    // Nobody answers at this server: the look-up is still pending when the manager goes.
    SipCallManager::SetStackOptions({"127.0.0.1", {"127.0.0.1:9"}});
    auto silent = std::make_unique<SipCallManager>(table.get(), "KQ test", 0, -1, -1, true, true);
    {
        std::lock_guard<std::recursive_mutex> lock(silent->UsersMutex());
        auto [it, added] = silent->Users().emplace(
            7, SipUser(silent->GetUsageManager(), silent->GetMasterProfile(), 7, "u", "pw", "", "example.test", "u", true));
        silent->StartServerLookup(it->second, "pbx.example.test");
    }
    // Shows that the look-up really is outstanding when the manager is destroyed. The lock is
    // released by then, as the mutex is destroyed along with its manager.
    EXPECT_EQ(silent->GetDnsStub()->PendingCount(), 1u);
    silent.reset();
}

TEST_F(SipDnsTest, TheStackFollowsNaptrAndSrvToTheServer)
{
    TestUdpSocket server;
    // The "s" flag says that the replacement name is to be looked up as SRV, and SIP+D2U stands
    // for SIP over UDP.
    dns.AddNaptr("example.test", 10, 10, "s", "SIP+D2U", "_sip._udp.example.test");
    dns.AddSrv("_sip._udp.example.test", 0, 5, static_cast<uint16_t>(server.Port()), "pbx.example.test");
    dns.AddA("pbx.example.test", "127.0.0.1");
    sipusage::NameAddr target;
    // The URI names neither port nor transport, which is what makes the stack ask for NAPTR first,
    // then SRV, then A.
    ASSERT_TRUE(sipusage::NameAddr::Parse("<sip:example.test>", target));
    sipusage::UsageManager* stack = manager->GetUsageManager();
    stack->send(stack->makeOutOfDialogRequest(target, manager->GetMasterProfile(), "OPTIONS"));
    std::optional<std::string> received = server.Receive(5000ms);
    ASSERT_TRUE(received);
    // The request line keeps the domain that was asked for; the look-ups decide only where the
    // datagram goes.
    EXPECT_EQ(received->rfind("OPTIONS sip:example.test SIP/2.0", 0), 0u) << *received;
    EXPECT_GE(dns.Queries("example.test", kTypeNaptr), 1);
    EXPECT_GE(dns.Queries("_sip._udp.example.test", kTypeSrv), 1);
    EXPECT_GE(dns.Queries("pbx.example.test", kTypeA), 1);
}

}  // namespace
