// Accounts registering against real peers on 127.0.0.1: kamailio with
// digest, TLS, TCP and as outbound proxy; sipp as a registrar that fails,
// forbids, challenges in a strange realm or sees another public address.
// tshark reads our bytes where the wire matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "callback_recorder.h"
#include "kamailio_peer.h"
#include "log_capture.h"
#include "loopback_engine_fixture.h"
#include "peer_process.h"
#include "required_programs.h"
#include "scoped_timer_clock.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "sipp_peer.h"
#include "test_ca.h"
#include "test_ports.h"
#include "test_udp_socket.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRegistered = CM_EV_USER_REGISTERED;
constexpr int kUnregistered = CM_EV_USER_UNREGISTERED;
constexpr int kRegistrationError = 3;
// Follows the registration error when a retry is scheduled. Its arguments are the account, "1" and
// the delay in seconds.
constexpr int kRetrying = 4;

const std::string kScenarios = std::string(KQ_TEST_DATA_DIR) + "/sip_manager/";

// A SIP manager on 127.0.0.1 driven directly, its events recorded.
class SipRegistrationTest : public SipManagerFixture {
protected:
    // Each manager gets a free UDP port. TCP and TLS default to -1; tests that need them pass 0
    // and confirm the transport with HasTransport.
    void Make(int tcpPort = -1, int tlsPort = -1) { MakeManager(FreeUdpPort(), true, tcpPort, tlsPort); }
    // AddUser takes the proxy before the domain, the reverse of this helper. A refused account
    // fails the test here, but the -1 is still returned as a very large id, so later calls fail as
    // well.
    uint64_t Add(const std::string& user, const std::string& password, const std::string& domain,
                 const std::string& proxy = "")
    {
        long id = manager->AddUser(user.c_str(), password.c_str(), proxy.c_str(), domain.c_str(), user.c_str());
        EXPECT_NE(id, -1);
        return static_cast<uint64_t>(id);
    }
    // Waits for at least this many events, so a test that needs an exact number has to check the
    // size itself.
    bool WaitEvents(int entry, size_t count, std::chrono::milliseconds limit = 10000ms)
    {
        return WaitFor([&] { return Events(entry).size() >= count; }, limit);
    }
    // The user is looked up and read under one hold of UsersMutex, since the SIP thread runs
    // beside the test. An unknown id gives -1.
    int State(uint64_t id)
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        SipUser* user = manager->FindUser(id);
        return user ? user->GetRegistrationState() : -1;
    }
};

// Through the engine table, as the GUI does it.
class SipRegistrationTableTest : public LoopbackEngineFixture {
protected:
    // Each poll runs ProcessEvents before counting, because through the engine table it is the
    // caller that has events delivered. Waiting without it would see nothing new.
    bool WaitEvents(int entry, size_t count)
    {
        return WaitFor(
            [&] {
                api.ProcessEvents();
                return CallbackRecorder::Instance().EventsOf(entry).size() >= count;
            },
            10000ms);
    }
};

TEST_F(SipRegistrationTableTest, AnAccountRegistersWithDigestAtKamailioAndUnregisters)
{
    REQUIRE_PROGRAMS("kamailio", "tshark");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    TempDir run;
    // Started before the account registers, so that the first, unauthenticated REGISTER is on
    // record.
    TsharkCapture capture(run.File("register.pcap"));
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(kamailio.Port())));
    ASSERT_EQ(Start(), 0);
    const std::string domain = "127.0.0.1:" + std::to_string(kamailio.Port());
    // Begins before the password is handed over, so the last check of this test covers the
    // account's whole life, from AddUser to RemoveUser.
    LogCapture log;
    EngineHandle account = api.AddUser(CM_PROTOCOL_SIP, "alice", "alicepw", "", domain.c_str(), "Alice", nullptr);
    ASSERT_NE(account, CM_NO_HANDLE);
    EXPECT_EQ(api.AddUser(CM_PROTOCOL_IAX2, "alice", "alicepw", "", domain.c_str(), "Alice", nullptr),
              CM_NO_HANDLE);
    // Has to precede RegisterUser: the 60 is what the first two REGISTERs must carry as Expires.
    EXPECT_EQ(api.SetUserRegisterExpiry(account, 60), 0);
    EXPECT_EQ(api.RegisterUser(account), 0);
    ASSERT_TRUE(WaitEvents(kRegistered, 1)) << log.Text() << kamailio.Log();
    std::vector<RecordedEvent> registered = CallbackRecorder::Instance().EventsOf(kRegistered);
    EXPECT_EQ(registered[0].args, (std::vector<std::string>{std::to_string(account), "alice@" + domain, "-1", "-1"}));
    EXPECT_TRUE(CallbackRecorder::Instance().EventsOf(kRegistrationError).empty());

    EXPECT_EQ(api.UnregisterUser(account), 0);
    // The account is removed only after the registrar has confirmed, so the REGISTER with Expires
    // 0 and its answer are complete before the account goes.
    ASSERT_TRUE(WaitEvents(kUnregistered, 1)) << log.Text();
    EXPECT_EQ(api.RemoveUser(account), 0);
    // The handle is gone after the first removal, so a second one reports -2.
    EXPECT_EQ(api.RemoveUser(account), -2);
    capture.Stop();
    // Our REGISTERs on the wire: the challenge answered, the Contact naming
    // the transport, Allow-Events, and the removal with Expires 0.
    std::vector<std::string> lines = capture.Decode({"-Y", "sip.Method == \"REGISTER\"", "-T", "fields", "-E",
                                                     "separator=|", "-e", "sip.Contact", "-e", "sip.Allow-Events",
                                                     "-e", "sip.Expires", "-e", "sip.Authorization"});
    // Three is the least: the challenged request, the answered one and the removal. A removal that
    // is challenged itself adds a fourth.
    ASSERT_GE(lines.size(), 3u);
    std::vector<std::string> expiries;
    std::vector<bool> answered;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::vector<std::string> fields = TsharkCapture::Fields(line, '|');
        // The columns are Contact, Allow-Events, Expires and Authorization. The last is missing
        // from an unauthenticated request, so three fields are enough and the fourth is tested for
        // before it is read.
        ASSERT_GE(fields.size(), 3u);
        EXPECT_NE(fields[0].find(";transport=UDP"), std::string::npos);
        EXPECT_EQ(fields[1], "presence");
        expiries.push_back(fields[2]);
        answered.push_back(fields.size() > 3 && !fields[3].empty());
    }
    // The first REGISTER is challenged, the second answers; the removal
    // (Expires 0) follows, answering a challenge of its own or reusing the nonce.
    EXPECT_EQ(expiries[0], "60");
    EXPECT_EQ(expiries[1], "60");
    EXPECT_FALSE(answered[0]);
    EXPECT_TRUE(answered[1]);
    for (size_t i = 2; i < expiries.size(); ++i)
        EXPECT_EQ(expiries[i], "0");
    // Whether the removal reused the nonce or answered a new challenge, the last request carries
    // credentials.
    EXPECT_TRUE(answered.back());
    EXPECT_EQ(log.Count("alicepw"), 0);
}

TEST_F(SipRegistrationTest, AnUnavailableRegistrarIsRetriedAfterGrowingDelays)
{
    REQUIRE_PROGRAMS("sipp");
    Make();
    // Milliseconds that advance only when the test assigns them. Atomic, because the SIP thread
    // reads the clock while the test moves it.
    std::atomic<double> clock{5e6};
    // In place before the first registration, so that the retry deadlines are computed on this
    // clock too.
    const ScopedTimerClock timerClock(*manager, [&] { return clock.load(); });
    SippPeer sipp;
    int port = FreeUdpPort();
    // The 4 matches the REGISTERs of this test: the first one and the retries after 2, 4 and 8
    // seconds.
    ASSERT_TRUE(sipp.Start(kScenarios + "register_503.xml", port, "", 4));
    uint64_t id = Add("alice", "pw", "127.0.0.1:" + std::to_string(port));
    LogCapture log;
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    const int delays[] = {2, 4, 8, 16};
    // Counts from 1, so it equals the number of REGISTERs sent and of errors received so far,
    // while the delay sits at index round - 1.
    for (size_t round = 1; round <= std::size(delays); ++round) {
        int delay = delays[round - 1];
        SCOPED_TRACE(delay);
        ASSERT_TRUE(WaitEvents(kRetrying, round)) << log.Text() << sipp.Messages();
        std::vector<RecordedEvent> errors = Events(kRegistrationError);
        ASSERT_EQ(errors.size(), round);
        // The 503 arrives as cause 63, and "1" says that the account was registering. The error is
        // reported on every round, with the retry notice beside it.
        EXPECT_EQ(errors.back().args, (std::vector<std::string>{std::to_string(id), "1", "63"}));
        EXPECT_EQ(Events(kRetrying).back().args,
                  (std::vector<std::string>{std::to_string(id), "1", std::to_string(delay)}));
        EXPECT_EQ(State(id), REG_FAILED);
        // The 16 second delay is only read from its event. Running that retry would send a fifth
        // REGISTER, for which sipp was not started.
        if (round == std::size(delays))
            break;
        // One millisecond early, nothing may run: with a delay of 2 from 5000000, the pass at
        // 5001999 does nothing and the retry is due at 5002000. The time is passed as an argument
        // and the clock stays put, so the SIP thread cannot run the retry during this check.
        EXPECT_EQ(manager->ProcessTimers(clock.load() + delay * 1000.0 - 1), 0u);
        EXPECT_EQ(sipp.CountMessages("REGISTER sip:"), static_cast<int>(round));
        // The clock moves before the pass below, so whichever thread gets there first sees the
        // retry as due.
        clock = clock.load() + delay * 1000.0;
        // The SIP thread's own pass reads the same clock and may run the
        // retry first; either way it has run, once, when this returns.
        manager->ProcessTimers(clock.load());
        EXPECT_EQ(log.Count("Retrying registration for user " + std::to_string(id)), static_cast<int>(round));
    }
    EXPECT_EQ(sipp.Wait(10000ms), 0) << sipp.Errors();
    EXPECT_EQ(log.Count("onFailure: will retry automatically after "), 4);
}

TEST_F(SipRegistrationTest, RetriesOnTheWallClockWaitAtLeastTheirDelays)
{
    REQUIRE_PROGRAMS("sipp", "tshark");
    Make();
    SippPeer sipp;
    int port = FreeUdpPort();
    TempDir run;
    TsharkCapture capture(run.File("retry.pcap"));
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(port)));
    ASSERT_TRUE(sipp.Start(kScenarios + "register_503.xml", port, "", 3));
    uint64_t id = Add("alice", "pw", "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    // The third notice comes after real waits of 2 and 4 seconds, so the limit is wider than the
    // default 10 seconds.
    ASSERT_TRUE(WaitEvents(kRetrying, 3, 30000ms)) << sipp.Messages();
    capture.Stop();
    // From each 503 to the first sending of the next REGISTER (a
    // retransmission keeps its Call-ID): the retry timer alone.
    std::vector<std::string> lines = capture.Decode({"-Y", "sip.Method == \"REGISTER\" || sip.Status-Code == 503",
                                                     "-T", "fields", "-E", "separator=|", "-e", "frame.time_relative",
                                                     "-e", "sip.Status-Code", "-e", "sip.Call-ID"});
    // refused[i] and sent[i] belong to the same attempt, so the wait before attempt i + 1 is
    // sent[i + 1] - refused[i].
    std::vector<double> refused;
    std::vector<double> sent;
    std::vector<std::string> callIds;
    for (const std::string& line : lines) {
        std::vector<std::string> fields = TsharkCapture::Fields(line, '|');
        ASSERT_EQ(fields.size(), 3u) << line;
        // A REGISTER has no status code, so its second column is empty and it goes to the branch
        // below.
        if (fields[1] == "503") {
            // Takes one 503 for each new Call-ID. After the first REGISTER the sizes are 0 and 1
            // and the 503 is stored; a repeated 503 finds 1 and 1 and is skipped, which keeps the
            // two lists in step.
            if (refused.size() < callIds.size())
                refused.push_back(std::stod(fields[0]));
        } else if (std::find(callIds.begin(), callIds.end(), fields[2]) == callIds.end()) {
            callIds.push_back(fields[2]);
            sent.push_back(std::stod(fields[0]));
        }
    }
    ASSERT_GE(sent.size(), 3u) << ::testing::PrintToString(lines);
    ASSERT_GE(refused.size(), 2u) << ::testing::PrintToString(lines);
    double first = sent[1] - refused[0];
    double second = sent[2] - refused[1];
    // Never sooner than the delay (the periodic pass only adds to it); the
    // exact steps are checked on the test's own clock above.
    EXPECT_GE(first, 1.95);
    EXPECT_GE(second, 3.95);
    EXPECT_EQ(sipp.Wait(10000ms), 0) << sipp.Errors();
}

TEST_F(SipRegistrationTest, AForbiddenRegistrationIsNotRetried)
{
    REQUIRE_PROGRAMS("sipp");
    Make();
    SippPeer sipp;
    int port = FreeUdpPort();
    ASSERT_TRUE(sipp.Start(kScenarios + "register_403.xml", port, "", 1));
    uint64_t id = Add("alice", "pw", "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    ASSERT_TRUE(WaitEvents(kRegistrationError, 1));
    // The 403 is reported as cause 57. Unlike a 503 it is final, which the checks after the pause
    // establish.
    EXPECT_EQ(Events(kRegistrationError)[0].args, (std::vector<std::string>{std::to_string(id), "1", "57"}));
    EXPECT_EQ(sipp.Wait(10000ms), 0) << sipp.Errors();
    // Longer than the first retry delay: nothing more goes out.
    std::this_thread::sleep_for(2500ms);
    // Checked after the pause, so a retry scheduled late would show up here or in the REGISTER
    // count.
    EXPECT_TRUE(Events(kRetrying).empty());
    EXPECT_EQ(State(id), REG_FAILED);
    EXPECT_EQ(sipp.CountMessages("REGISTER sip:"), 1);
}

TEST_F(SipRegistrationTest, CredentialsAreNotOfferedToAnotherRealm)
{
    REQUIRE_PROGRAMS("sipp");
    Make();
    SippPeer sipp;
    int port = FreeUdpPort();
    ASSERT_TRUE(sipp.Start(kScenarios + "register_other_realm.xml", port, "", 1));
    uint64_t id = Add("alice", "secret", "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    ASSERT_TRUE(WaitEvents(kRegistrationError, 1)) << sipp.Messages();
    // The challenge is not answered, so the registration ends with cause 57, the same as for a
    // 403.
    EXPECT_EQ(Events(kRegistrationError)[0].args, (std::vector<std::string>{std::to_string(id), "1", "57"}));
    EXPECT_EQ(sipp.Wait(10000ms), 0) << sipp.Errors();
    // Leaves time for a second REGISTER to arrive; without the pause the two counts below could
    // pass too early.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sipp.CountMessages("REGISTER sip:"), 1);
    EXPECT_EQ(sipp.CountMessages("Authorization:"), 0);
    EXPECT_EQ(State(id), REG_FAILED);
}

TEST_F(SipRegistrationTest, AnotherPublicAddressInTheViaRebindsOnce)
{
    REQUIRE_PROGRAMS("sipp");
    Make();
    SippPeer sipp;
    int port = FreeUdpPort();
    ASSERT_TRUE(sipp.Start(kScenarios + "register_rport.xml", port, "", 2));
    uint64_t id = Add("alice", "pw", "127.0.0.1:" + std::to_string(port));
    // Set before registering, because the public address is taken from the answer to the first
    // REGISTER.
    EXPECT_EQ(manager->SetUserRport(id, true), 0);
    LogCapture log;
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    ASSERT_TRUE(WaitEvents(kRegistered, 1)) << log.Text() << sipp.Messages();
    EXPECT_EQ(State(id), REG_REGISTERED);
    // Each log line stands for one step and must appear exactly once; a second "dropping binding"
    // would mean that the account had begun another round.
    EXPECT_EQ(log.Count("onSuccess: got rport= 5991 received= 198.51.100.1"), 1) << log.Text();
    EXPECT_EQ(log.Count("onSuccess: dropping binding"), 1);
    EXPECT_EQ(log.Count("onRemoved: binding dropped; fixing"), 1);
    EXPECT_EQ(log.Count("onSuccess: my host= 198.51.100.1:5991"), 1);
    EXPECT_EQ(log.Count("onSuccess: binding differs after rport, giving up"), 1);
    {
        // The lock ends with this block, so it is not held while the test later waits for the SIP
        // thread to unregister the account.
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        SipUser* user = manager->FindUser(id);
        ASSERT_NE(user, nullptr);
        // The first public address stays: the second answer did not move it.
        EXPECT_EQ(user->GetReceivedHost(), "198.51.100.1");
        EXPECT_EQ(user->GetReceivedPort(), 5991);
        uint32_t address = 0;
        EXPECT_TRUE(user->GetReceivedAddress(address));
        EXPECT_EQ(address, 0xc6336401u);
    }
    // The rebinding stays hidden from the GUI: one registered event for both registrations, and no
    // unregistered event for the binding dropped in between.
    EXPECT_EQ(Events(kRegistered).size(), 1u);
    EXPECT_TRUE(Events(kUnregistered).empty());

    EXPECT_EQ(manager->UnregisterUser(id), 0);
    ASSERT_TRUE(WaitEvents(kUnregistered, 1)) << log.Text();
    EXPECT_EQ(sipp.Wait(15000ms), 0) << sipp.Errors() << sipp.Messages();
    // The REGISTER after the rebinding named the public address in its Contact.
    EXPECT_GE(sipp.CountMessages("Contact: <sip:alice@198.51.100.1:5991;transport=UDP>"), 1) << sipp.Messages();
    // The first registration, the dropped binding, the registration with the public address and
    // the final removal.
    EXPECT_EQ(sipp.CountMessages("REGISTER sip:"), 4);
}

TEST_F(SipRegistrationTest, AnOutboundProxyCarriesEveryRequestUntilItIsRemoved)
{
    REQUIRE_PROGRAMS("kamailio", "tshark");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    // This socket does not answer. It only shows whether a request reached the domain's own port
    // past the proxy.
    TestUdpSocket registrar;  // where the account's domain points
    TempDir run;
    TsharkCapture capture(run.File("proxy.pcap"));
    // Both ports are captured, because the test has to tell proxied requests from direct ones.
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(kamailio.Port()) + " or udp port " +
                              std::to_string(registrar.Port())));
    Make();
    const std::string proxy = "127.0.0.1:" + std::to_string(kamailio.Port());
    uint64_t id = Add("alice", "alicepw", "127.0.0.1:" + std::to_string(registrar.Port()), proxy);
    LogCapture log;
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    ASSERT_TRUE(WaitEvents(kRegistered, 1)) << log.Text() << kamailio.Log();
    // Registering an account that is already registered sends a fresh REGISTER and gives a second
    // event, so the proxy is seen to serve later requests too.
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    ASSERT_TRUE(WaitEvents(kRegistered, 2)) << log.Text();
    EXPECT_FALSE(registrar.Receive(200ms));

    // Cleared, the proxy is gone: the next request goes to the registrar itself.
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        SipUser* user = manager->FindUser(id);
        ASSERT_NE(user, nullptr);
        user->SetServer("");
        user->UpdateContact();
    }
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    std::optional<std::string> received = registrar.Receive(5000ms);
    ASSERT_TRUE(received);
    // rfind with position 0 matches at the start only, so this asks whether the datagram begins
    // with the request line.
    EXPECT_EQ(received->rfind("REGISTER sip:127.0.0.1:" + std::to_string(registrar.Port()), 0), 0u) << *received;
    EXPECT_GE(log.Count("Using outbound proxy: sip:" + proxy + ";transport=UDP -> REGISTER"), 2) << log.Text();
    EXPECT_GE(log.Count("Send: REGISTER"), 1);
    capture.Stop();
    std::vector<std::string> lines = capture.Decode(
        {"-Y", "sip.Method == \"REGISTER\"", "-T", "fields", "-e", "udp.dstport", "-e", "sip.r-uri"});
    const std::string requestUri = "sip:127.0.0.1:" + std::to_string(registrar.Port()) + ";transport=UDP";
    size_t proxied = 0;
    size_t direct = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::vector<std::string> fields = TsharkCapture::Fields(line, '\t');
        ASSERT_EQ(fields.size(), 2u);
        // Every REGISTER names the registrar; until the proxy was removed
        // each went to the proxy, afterwards to the registrar.
        EXPECT_EQ(fields[1], requestUri);
        if (fields[0] == std::to_string(kamailio.Port())) {
            // The capture is in order of time, so a proxied request after a direct one would mean
            // that the removed proxy was used again.
            EXPECT_EQ(direct, 0u);
            ++proxied;
        } else {
            EXPECT_EQ(fields[0], std::to_string(registrar.Port()));
            ++direct;
        }
    }
    // The first registration takes two requests, one challenged and one answered, and the second
    // at least one more.
    EXPECT_GE(proxied, 3u);
    // Nothing answers at the registrar's port, so the request may be retransmitted and the exact
    // number is left open.
    EXPECT_GE(direct, 1u);
}

TEST_F(SipRegistrationTest, ATlsAccountRegistersOverTls)
{
    REQUIRE_PROGRAMS("kamailio");
    TempDir certs;
    TestCa ca(certs.Path().string());
    ASSERT_TRUE(ca.Valid());
    ASSERT_TRUE(ca.IssueServer("server", {"127.0.0.1"}));
    KamailioPeer::Options options;
    options.tls = true;
    options.certFolder = ca.Folder();
    KamailioPeer kamailio(options);
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    Make(0, 0);
    ASSERT_TRUE(manager->HasTransport(sipusage::TransportType::Tls));
    // Added before registering: the test's own CA is in no system store, so without it the
    // server's certificate could not be verified.
    ASSERT_EQ(manager->AddCertificatesFromBuffer(ca.CaPem().data(), static_cast<long>(ca.CaPem().size())), 0);
    uint64_t id = Add("bob", "bobpw", "127.0.0.1:" + std::to_string(kamailio.TlsPort()));
    // 2 selects TLS; the TCP test below uses 1.
    EXPECT_EQ(manager->SetUserTransport(id, 2), 0);
    LogCapture log;
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    ASSERT_TRUE(WaitEvents(kRegistered, 1)) << log.Text() << kamailio.Log();
    EXPECT_EQ(Events(kRegistered)[0].args[1], "bob@127.0.0.1:" + std::to_string(kamailio.TlsPort()));
    // One REGISTER is challenged and one answers it, hence at least two.
    EXPECT_GE(kamailio.CountLog("REQ REGISTER"), 2);
    // Equal counts mean that the requests kamailio logged came in over TLS, with no fallback to
    // UDP or TCP.
    EXPECT_EQ(kamailio.CountLog("REQ REGISTER") , kamailio.CountLog("/tls cid="));
    // Entry 62 is the error event, which is also how a failed TLS connection is reported.
    EXPECT_TRUE(Events(62).empty());
}

TEST_F(SipRegistrationTest, AKilledTcpConnectionRegistersAgain)
{
    REQUIRE_PROGRAMS("kamailio", "ss");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    Make(0, -1);
    ASSERT_TRUE(manager->HasTransport(sipusage::TransportType::Tcp));
    uint64_t id = Add("carol", "carolpw", "127.0.0.1:" + std::to_string(kamailio.Port()));
    EXPECT_EQ(manager->SetUserTransport(id, 1), 0);
    LogCapture log;
    EXPECT_EQ(manager->RegisterUser(id, true), 0);
    ASSERT_TRUE(WaitEvents(kRegistered, 1)) << log.Text() << kamailio.Log();
    // Taken before the connection is killed, as the base for showing that new TCP traffic
    // followed.
    int before = kamailio.CountLog("/tcp cid=");
    EXPECT_GE(before, 1);
    // Kill our end of the connection to kamailio.
    std::string command = "ss -K dst 127.0.0.1 dport = :" + std::to_string(kamailio.Port()) + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The test makes no further call: the second event has to come from the manager noticing the
    // lost connection and registering by itself.
    ASSERT_TRUE(WaitEvents(kRegistered, 2)) << log.Text() << kamailio.Log();
    EXPECT_EQ(log.Count("Forcing refresh..."), 1) << log.Text();
    EXPECT_EQ(State(id), REG_REGISTERED);
    EXPECT_GT(kamailio.CountLog("/tcp cid="), before);
    // The lost connection is repaired without the GUI seeing a registration error.
    EXPECT_TRUE(Events(kRegistrationError).empty());
}

}  // namespace
