// The SIP manager against real peers on 127.0.0.1: sipp asking OPTIONS and
// sending malformed requests, kamailio over verified TLS, tshark reading the
// DSCP of our signalling, and shut-down with a peer that stays silent.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "callback_recorder.h"
#include "core/common_command.h"
#include "kamailio_peer.h"
#include "log_capture.h"
#include "loopback_engine_fixture.h"
#include "peer_process.h"
#include "read_file.h"
#include "required_programs.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/client_registration.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"
#include "test_ca.h"
#include "test_dns_server.h"
#include "test_ports.h"
#include "test_udp_socket.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;
using sipusage::SipMessage;

namespace {

// Ends in a slash so that a scenario's file name can be appended directly.
const std::string kData = std::string(KQ_TEST_DATA_DIR) + "/sip_manager/";

// Runs one sipp scenario against 127.0.0.1:port to its end (at most 20 s);
// true when sipp reports every call passed.
bool RunSipp(const std::string& scenario, int port, const TempDir& run)
{
    // There are two time limits. sipp gives up after 15 s, and -timeout_error turns that into a
    // failing exit code; the outer timeout ends a sipp that hangs beyond 20 s. Messages, errors
    // and output go to the run folder, where the tests read them to explain a failure.
    std::string command = "timeout 20 sipp -sf " + kData + scenario + " -m 1 -nostdin -i 127.0.0.1 -p " +
                          std::to_string(FreeUdpPort()) + " -timeout 15 -timeout_error -trace_msg -message_file " +
                          run.File("messages.log") + " -trace_err -error_file " + run.File("errors.log") +
                          " 127.0.0.1:" + std::to_string(port) + " > " + run.File("sipp.out") + " 2>&1";
    int status = std::system(command.c_str());
    // std::system gives -1 when no child could be started, so that is ruled out before the status
    // is decoded. A run ended by a signal has no exit code and counts as failed.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Adds nothing to the loopback fixture; it gives the tests against the whole engine a suite name
// of their own.
class SipEngineTest : public LoopbackEngineFixture {};

TEST_F(SipEngineTest, OptionsFromSippGetTheAllowList)
{
    REQUIRE_PROGRAMS("sipp");
    // The port reads 0 until the engine has started and is a real port afterwards, so it has to be
    // asked for again after Start.
    ASSERT_EQ(api.GetSipPort(), 0);
    Start();
    int port = api.GetSipPort();
    ASSERT_NE(port, 0);
    TempDir run;
    LogCapture log;
    EXPECT_TRUE(RunSipp("options_allow.xml", port, run)) << ReadFile(run.File("sipp.out"))
                                                          << ReadFile(run.File("messages.log"));
    EXPECT_EQ(log.Count("onReceivedRequest: OPTIONS"), 1) << log.Text();
    // sipp's request belongs to no account, so the manager falls back on the master profile to
    // answer it.
    EXPECT_EQ(log.Count("User not found; returning master profile"), 1);
    std::string messages = ReadFile(run.File("messages.log"));
    // The list is compared as one string, so a change in the order of the methods fails here just
    // as a missing method does.
    EXPECT_NE(messages.find("Allow: INVITE, ACK, CANCEL, BYE, NOTIFY, REFER, MESSAGE, OPTIONS, INFO, SUBSCRIBE"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("Server: Kavrin rev.6357"), std::string::npos);
}

TEST_F(SipEngineTest, MalformedRequestsFromSippNeverReachTheManager)
{
    REQUIRE_PROGRAMS("sipp");
    Start();
    TempDir run;
    LogCapture log;
    EXPECT_TRUE(RunSipp("malformed_then_options.xml", api.GetSipPort(), run))
        << ReadFile(run.File("sipp.out")) << ReadFile(run.File("errors.log"));
    // Only the closing OPTIONS reached the manager; the layer answered or dropped the rest.
    EXPECT_EQ(log.Count("onReceivedRequest: "), 1) << log.Text();
    api.ProcessEvents();
    // Events wait in a queue until ProcessEvents hands them to the callbacks. Without that call
    // the recorder would be empty whatever had happened. 62 is the event that the peer tests below
    // collect as errors.
    EXPECT_TRUE(CallbackRecorder::Instance().EventsOf(62).empty());
}

// Requests of exact bytes (folding, tabs, escapes, NULs, sizes) that sipp
// would tidy up; each is answered or dropped by the layer, and the engine
// still answers OPTIONS afterwards.
TEST_F(SipEngineTest, TorturousDatagramsLeaveTheEngineAnswering)
{
    Start();
    int port = api.GetSipPort();
    TestUdpSocket peer;
    int branch = 0;
    // Each call takes a new number for branch, tag and Call-ID. With a repeated branch, SIP would
    // treat the datagram as a retransmission of an earlier request, and it would not be counted as
    // a new one. The extra text must end in CRLF, because Content-Length follows it directly.
    auto options = [&](const std::string& extra, const std::string& uri = "") {
        std::string target = uri.empty() ? "sip:engine@127.0.0.1:" + std::to_string(port) : uri;
        int n = ++branch;
        return "OPTIONS " + target + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
               ";branch=z9hG4bKt" + std::to_string(n) + "\r\nMax-Forwards: 70\r\nTo: <sip:engine@127.0.0.1>\r\n" +
               "From: <sip:tester@127.0.0.1>;tag=t" + std::to_string(n) + "\r\nCall-ID: torture-" +
               std::to_string(n) + "\r\nCSeq: 7 OPTIONS\r\n" + extra + "Content-Length: 0\r\n\r\n";
    };
    struct Case {
        const char* name;
        std::string datagram;
        bool reachesManager;  // a valid request, answered 200 by the manager
    };
    // The texts with NUL bytes are built with explicit lengths, since a plain literal would end at
    // the first NUL. "Subject: a", the NUL, "b" and CRLF make 14 bytes; the 15 of the binary case
    // take in the literal's closing NUL as well.
    const Case cases[] = {
        {"folded header lines", options("Subject: a subject\r\n  folded over\r\n\tand tabbed\r\n"), true},
        {"escaped user part", options("", "sip:%65ngine@127.0.0.1:" + std::to_string(port)), true},
        {"spaces around colons", options("Subject   :    spaced\r\n"), true},
        {"compact header forms", options("s: compact subject\r\nk: replaces\r\n"), true},
        {"unknown headers", options("X-Unknown: ~!@#$%^&*()\r\n"), true},
        {"nul bytes in a value", options(std::string("Subject: a\0b\r\n", 14)), false},
        {"a header of 4000 bytes", options("Subject: " + std::string(4000, 'x') + "\r\n"), true},
        {"a datagram of 20 KB, as large as SIP allows", options("Subject: " + std::string(20000, 'x') + "\r\n"), true},
        {"300 header fields", [&] {
             std::string many;
             // These fields add 3190 bytes, less than the 4000-byte header that is accepted above.
             // It is therefore their number and not the size of the datagram that keeps this
             // request from the manager.
             for (int i = 0; i < 300; ++i)
                 many += "X-H" + std::to_string(i) + ": v\r\n";
             return options(many);
         }(),
         false},
        {"truncated start line", "OPTIONS sip:engine@127.0.0.1", false},
        {"binary garbage", std::string("\x01\x02\xff\xfe\x00\x7f garbage", 15), false},
        {"keep-alive CRLF", "\r\n\r\n", false},
        {"a response to nothing", "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:1;branch=z9hG4bKx\r\n"
                                  "From: <sip:a@b>;tag=1\r\nTo: <sip:c@d>;tag=2\r\nCall-ID: nothing\r\n"
                                  "CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         false},
        {"INVITE with a body shorter than its length", [&] {
             std::string r = options("Content-Type: application/sdp\r\n");
             r.replace(r.find("OPTIONS sip"), 7, "INVITE ");
             r.replace(r.find("7 OPTIONS"), 9, "7 INVITE");
             // The header announces 500 bytes of body while only the 5 of "v=0" and its CRLF
             // follow. A datagram arrives whole, so the rest cannot come later.
             r.replace(r.find("Content-Length: 0"), 17, "Content-Length: 500");
             return r + "v=0\r\n";
         }(),
         false},
    };
    LogCapture log;
    int reached = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peer.SendTo(port, c.datagram));
        // A valid request must be answered and gets two seconds. For the others silence is a
        // proper outcome, so the wait is kept to 300 ms.
        std::optional<std::string> answer = peer.Receive(c.reachesManager ? 2000ms : 300ms);
        if (c.reachesManager) {
            ++reached;
            ASSERT_TRUE(answer);
            // rfind with position 0 looks only at the start of the text, so this and the similar
            // checks below compare a prefix.
            EXPECT_EQ(answer->rfind("SIP/2.0 200", 0), 0u) << *answer;
        } else if (answer) {
            // Silence passes too, but if the layer does answer, the status has to be in the 400
            // range.
            EXPECT_EQ(answer->rfind("SIP/2.0 4", 0), 0u) << *answer;
        }
    }
    // Seven of the cases are marked as reaching the manager. Comparing totals also catches a bad
    // datagram that got through to it and was then refused there.
    EXPECT_EQ(log.Count("onReceivedRequest: "), reached) << log.Text();
    // A plain request after all the others shows that none of them left the engine unable to
    // answer.
    ASSERT_TRUE(peer.SendTo(port, options("")));
    std::optional<std::string> answer = peer.Receive(2000ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("SIP/2.0 200", 0), 0u);
}

TEST_F(SipEngineTest, OutOfDialogRequestsGetTheirAnswers)
{
    Start();
    int port = api.GetSipPort();
    TestUdpSocket peer;
    // The method is written into both the request line and CSeq from the same argument, since SIP
    // requires the two to agree. The number keeps branch, tag and Call-ID distinct between cases.
    auto request = [&](const std::string& method, const std::string& extra, int n) {
        return method + " sip:engine@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
               std::to_string(peer.Port()) + ";branch=z9hG4bKo" + std::to_string(n) +
               "\r\nMax-Forwards: 70\r\nTo: <sip:engine@127.0.0.1>\r\nFrom: <sip:t@127.0.0.1>;tag=o" +
               std::to_string(n) + "\r\nCall-ID: ood-" + std::to_string(n) + "\r\nCSeq: 1 " + method + "\r\n" + extra +
               "Content-Length: 0\r\n\r\n";
    };
    struct Case {
        const char* name;
        std::string datagram;
        const char* status;
        const char* logLine;
    };
    // All four are answered 200, even where no account matches, so the status alone cannot tell
    // the paths apart. The log line shows which one was taken.
    const Case cases[] = {
        {"options", request("OPTIONS", "", 1), "SIP/2.0 200", "onReceivedRequest: OPTIONS"},
        {"notify without event", request("NOTIFY", "", 2), "SIP/2.0 200", "onReceivedRequest: NOTIFY without Event"},
        {"notify for no account", request("NOTIFY", "Event: message-summary\r\n", 3), "SIP/2.0 200",
         "onReceivedRequest(NOTIFY): can't match user for NOTIFY"},
        {"an empty message to no account", request("MESSAGE", "", 4), "SIP/2.0 200",
         "onMessageArrived: can't match a local user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so that the expected count of 1 does not include lines
        // from the case before.
        LogCapture log;
        ASSERT_TRUE(peer.SendTo(port, c.datagram));
        std::optional<std::string> answer = peer.Receive(2000ms);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->rfind(c.status, 0), 0u) << *answer;
        EXPECT_EQ(log.Count(c.logLine), 1) << log.Text();
    }
}

TEST_F(SipEngineTest, SignallingCarriesTheDscpSetBeforeStart)
{
    REQUIRE_PROGRAMS("tshark");
    // The value is static and outlives this engine, so it is remembered here and put back at the
    // end for later tests.
    int previous = SipCallManager::g_SignalDSCP.load();
    // Has to come before Start, as the test is about a value that is already in place when the
    // transports open.
    ASSERT_EQ(api.SetSignalDscp(46), 0);
    int sipPort = FreeUdpPort();
    Start(sipPort);
    TempDir run;
    TsharkCapture capture(run.File("dscp.pcap"));
    int port = api.GetSipPort();
    // The filter takes in two ports: UDP and TCP use the SIP port itself, and TLS listens on the
    // one after it.
    ASSERT_TRUE(capture.Start("port " + std::to_string(port) + " or port " + std::to_string(port + 1)));
    TestUdpSocket peer;
    std::string request = "OPTIONS sip:engine@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                          std::to_string(peer.Port()) +
                          ";branch=z9hG4bKd1\r\nMax-Forwards: 70\r\nTo: <sip:engine@127.0.0.1>\r\nFrom: "
                          "<sip:t@127.0.0.1>;tag=1\r\nCall-ID: dscp\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    ASSERT_TRUE(peer.SendTo(api.GetSipPort(), request));
    ASSERT_TRUE(peer.Receive(2000ms));
    // The TCP and TLS listeners answer a connection with the same DSCP.
    for (int listener : {port, port + 1}) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(listener));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // Capturing ends before decoding, so that the file is no longer being written when it is read.
    capture.Stop();
    // A packet with both SYN and ACK set comes from the accepting side, so its source port names
    // the listener and its DSCP is the engine's. The rows follow the order of the connections,
    // with a tab between the fields.
    std::vector<std::string> accepted = capture.Decode({"-Y", "tcp.flags.syn == 1 && tcp.flags.ack == 1", "-T",
                                                        "fields", "-e", "tcp.srcport", "-e", "ip.dsfield.dscp"});
    EXPECT_EQ(accepted, (std::vector<std::string>{std::to_string(port) + "\t46", std::to_string(port + 1) + "\t46"}));
    // Filters on the answer because the request was sent by the test's own socket, whose DSCP says
    // nothing about the engine.
    std::vector<std::string> lines = capture.Decode(
        {"-Y", "sip.Status-Code == 200", "-T", "fields", "-e", "ip.dsfield.dscp", "-e", "sip.CSeq.method"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front(), "46\tOPTIONS");
    // The engine is stopped before the static value is restored, so the change cannot touch its
    // running transports.
    api.ShutdownLibrary();
    SipCallManager::g_SignalDSCP = previous;
}

// Runs a SipCallManager on its own, without the engine around it. A test sets the stack options
// first, then calls Make, and reads the outcome from the log, from the peer or through Errors.
class SipManagerPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = std::make_unique<CallManagerCallbacks>();
        table->version = CM_API_VERSION;
        CallbackRecorder::Install(table.get());
        CallbackRecorder::Instance().Clear();
    }
    // The options are static, so they are reset here; otherwise the next manager built in this
    // process would inherit them.
    void TearDown() override { SipCallManager::SetStackOptions({}); }

    // The UDP port is picked here. A test passes 0 to get a TCP or TLS transport, as the TLS test
    // confirms with HasTransport, and -1 when it works over UDP alone.
    std::unique_ptr<SipCallManager> Make(int tcpPort, int tlsPort)
    {
        return std::make_unique<SipCallManager>(table.get(), "KQ test", static_cast<uint16_t>(FreeUdpPort()),
                                                tcpPort, tlsPort, true, true);
    }

    // Sends OPTIONS to `uri` through the manager's stack.
    static void SendOptions(SipCallManager& manager, const std::string& uri)
    {
        sipusage::NameAddr target;
        // A failed ASSERT leaves only this helper. The calling test carries on and then fails
        // while waiting for an answer.
        ASSERT_TRUE(sipusage::NameAddr::Parse(uri, target));
        sipusage::UsageManager* stack = manager.GetUsageManager();
        stack->send(stack->makeOutOfDialogRequest(target, manager.GetMasterProfile(), "OPTIONS"));
    }

    // The error events delivered so far.
    std::vector<RecordedEvent> Errors(SipCallManager& manager)
    {
        // Queued events reach the recorder only when they are dispatched, so each call delivers
        // what is pending first. The result covers everything since the recorder was last cleared,
        // not just the new events.
        manager.GetEventQueue().DispatchEvents();
        return CallbackRecorder::Instance().EventsOf(62);
    }

    // The manager is given a raw pointer to this table. Managers are locals of the tests and so
    // are destroyed before the fixture and its table.
    std::unique_ptr<CallManagerCallbacks> table;
};

TEST_F(SipManagerPeerTest, TlsToKamailioIsVerifiedAndAFailureReachesTheGui)
{
    REQUIRE_PROGRAMS("kamailio");
    TempDir certs, otherCerts;
    TestCa ca(certs.Path().string());
    TestCa stranger(otherCerts.Path().string(), "KQ Stranger CA");
    ASSERT_TRUE(ca.Valid() && stranger.Valid());
    ASSERT_TRUE(ca.IssueServer("server", {"127.0.0.1"}));
    KamailioPeer::Options options;
    options.tls = true;
    options.certFolder = ca.Folder();
    KamailioPeer kamailio(options);
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    TestDnsServer dns;
    // The name resolves to the same kamailio as the address does. The connection is therefore made
    // in both cases, and the name check is the only thing that can tell them apart.
    dns.AddA("wrong-name.example.test", "127.0.0.1");
    SipCallManager::SetStackOptions({"127.0.0.1", {dns.Address()}});
    const std::string byAddress = "<sip:127.0.0.1:" + std::to_string(kamailio.TlsPort()) + ";transport=tls>";
    const std::string byName =
        "<sip:wrong-name.example.test:" + std::to_string(kamailio.TlsPort()) + ";transport=tls>";

    struct Case {
        const char* name;
        std::string root;  // PEM trusted before the request
        std::string target;
        const char* failure;  // empty: kamailio answers
    };
    const Case cases[] = {
        {"the right CA", ca.CaPem(), byAddress, ""},
        {"an unknown CA", stranger.CaPem(), byAddress, "certificate check failed"},
        {"a host name the certificate does not carry", ca.CaPem(), byName, "certificate check failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackRecorder::Instance().Clear();
        // A new manager for each case, so that a root added for one is not still trusted in the
        // next. The stranger's case would otherwise pass on the right CA left from the first.
        auto manager = Make(0, 0);
        ASSERT_TRUE(manager->HasTransport(sipusage::TransportType::Tls));
        LogCapture log;
        ASSERT_EQ(manager->AddCertificatesFromBuffer(c.root.data(), static_cast<long>(c.root.size())), 0);
        EXPECT_EQ(log.Count("AddCertificates: added 1 certs"), 1);
        // kamailio runs through all the cases and its log keeps growing, so each case compares
        // with the count taken just before its request.
        int before = kamailio.CountLog("TLS peer cert");
        SendOptions(*manager, c.target);
        if (*c.failure == '\0') {
            // Either outcome of the OPTIONS will do, since what kamailio replies does not matter
            // here. That the connection was verified is shown by its log and by the absence of
            // error events.
            EXPECT_TRUE(WaitFor([&] { return log.Contains("OutOfDialog: answered") || log.Contains("OutOfDialog: failed"); },
                                10000ms));
            // The line is written by another process and may appear after the answer has arrived,
            // hence a wait of its own.
            EXPECT_TRUE(WaitFor([&] { return kamailio.CountLog("TLS peer cert") > before; }, 5000ms))
                << kamailio.Log();
            EXPECT_TRUE(Errors(*manager).empty());
        } else {
            std::vector<RecordedEvent> errors;
            // Each poll dispatches the queue again, because the failure is raised while the test
            // is already waiting.
            EXPECT_TRUE(WaitFor(
                [&] {
                    errors = Errors(*manager);
                    return !errors.empty();
                },
                10000ms))
                << log.Text();
            // One failed connection must reach the GUI as exactly one event.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].args[0], "1");
            // The text starts with a fixed prefix, and the cause is looked for anywhere after it.
            EXPECT_EQ(errors[0].args[1].rfind("TLS connection failed: ", 0), 0u) << errors[0].args[1];
            EXPECT_NE(errors[0].args[1].find(c.failure), std::string::npos) << errors[0].args[1];
            EXPECT_EQ(kamailio.CountLog("TLS peer cert"), before);
        }
    }
}

TEST_F(SipManagerPeerTest, AnAccountRegistersWithDigestAndTheLogKeepsNoSecret)
{
    REQUIRE_PROGRAMS("kamailio");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    // No name server is given, as the account's domain is an address with a port and needs no
    // look-up.
    SipCallManager::SetStackOptions({"127.0.0.1", {}});
    auto manager = Make(-1, -1);
    LogCapture log;
    std::shared_ptr<SipUser::Profile> profile;
    sipusage::NameAddr aor;
    {
        // The lock covers just the work on the table. The profile is kept through a shared pointer
        // and the address as a copy, so both can be used after it is released.
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        std::string domain = "127.0.0.1:" + std::to_string(kamailio.Port());
        auto [it, added] = manager->Users().emplace(
            61, SipUser(manager->GetUsageManager(), manager->GetMasterProfile(), 61, "alice", "alicepw", "", domain,
                        "Alice", true));
        profile = it->second.GetProfile();
        aor = it->second.GetAor();
    }
    sipusage::UsageManager* stack = manager->GetUsageManager();
    // Asks for a registration of 60 seconds.
    stack->send(stack->makeRegistration(aor, profile, 60));
    ASSERT_TRUE(WaitFor([&] { return log.Contains("onSuccess: registration answered 200"); }, 10000ms))
        << log.Text() << kamailio.Log();
    // The REGISTERs are logged whole, yet neither the password nor a digest answer shows.
    EXPECT_GE(log.Count("REGISTER sip:127.0.0.1"), 2);
    // The two REGISTERs expected above are the plain one, which kamailio challenges, and the
    // repeat with credentials. "response=" is the field that carries the digest answer, so its
    // absence covers the second of them.
    EXPECT_EQ(log.Count("alicepw"), 0);
    EXPECT_EQ(log.Count("response="), 0);
}

TEST_F(SipManagerPeerTest, ShutDownEndsWhileAPeerStaysSilent)
{
    SipCallManager::SetStackOptions({"127.0.0.1", {}});
    auto manager = Make(-1, -1);
    TestUdpSocket registrar;
    // The registrar answers the first REGISTER and then never again.
    sipusage::NameAddr aor;
    // The address of record points at the test's own socket, which makes that socket the
    // registrar.
    ASSERT_TRUE(sipusage::NameAddr::Parse("<sip:kq@127.0.0.1:" + std::to_string(registrar.Port()) + ">", aor));
    sipusage::UsageManager* stack = manager->GetUsageManager();
    stack->send(stack->makeRegistration(aor, manager->GetMasterProfile(), 60));
    std::optional<std::string> request = registrar.Receive(3000ms);
    ASSERT_TRUE(request);
    std::unique_ptr<SipMessage> parsed = SipMessage::Parse(request->data(), request->size());
    ASSERT_TRUE(parsed);
    SipMessage ok = SipMessage::MakeResponse(200, "OK");
    // The stack matches an answer to its request by Via, From, Call-ID and CSeq, so these are
    // copied back unchanged.
    for (const char* name : {"Via", "From", "Call-ID", "CSeq", "Contact"})
        ok.AddHeader(name, *parsed->Header(name));
    // The answering side adds a tag to To. The Contact copied above is then replaced by one that
    // grants 60 seconds, which makes the registration a live one.
    ok.AddHeader("To", *parsed->Header("To") + ";tag=silent");
    ok.SetHeader("Contact", *parsed->Header("Contact") + ";expires=60");
    LogCapture log;
    // The answer goes back to the port the REGISTER came from. The log capture starts before this,
    // so the success line cannot be missed.
    ASSERT_TRUE(registrar.SendTo(registrar.LastSourcePort(), ok.Encode()));
    ASSERT_TRUE(WaitFor([&] { return log.Contains("onSuccess: registration answered"); }, 3000ms)) << log.Text();

    auto started = std::chrono::steady_clock::now();
    // The manager goes while its registration is live and nothing it still sends to the registrar
    // will be answered.
    manager.reset();
    // The wait for a graceful end is bounded at four seconds; the join follows it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    // Written once the manager has stopped, so this tells a finished shut-down from one that
    // merely returned early.
    EXPECT_EQ(log.Count("SipCallManager: stopped"), 1);
}

TEST_F(SipManagerPeerTest, AStackThatNeverConfirmsItsShutDownIsForced)
{
    SipCallManager::SetStackOptions({"127.0.0.1", {}});
    auto manager = Make(-1, -1);
    // Holds the SIP thread past the graceful wait, as a stack stuck on a peer would.
    struct Stall : vlm::CommonCommand {
        // Half a second longer than the four-second graceful wait, so the forced path has to be
        // taken. The join still waits for the sleep to end, which leaves the whole well within the
        // 8 s checked below.
        void executeCommand() override { std::this_thread::sleep_for(4500ms); }
    };
    // Posted before the manager is destroyed, so that the stall is ahead of the shut-down on the
    // SIP thread. The manager takes ownership of the command.
    manager->PostCommand(std::make_unique<Stall>());
    LogCapture log;
    auto started = std::chrono::steady_clock::now();
    manager.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(log.Count("forcing its shut-down"), 1) << log.Text();
    // Once the stall is over the thread still works through its shut-down. More than one such line
    // is accepted.
    EXPECT_GE(log.Count("Ready to shutdown DUM"), 1);
}

}  // namespace
