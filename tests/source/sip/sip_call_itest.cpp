// Outgoing SIP calls against real peers on 127.0.0.1: the INVITE and its
// SDP as sipp receives them, codec choice and media with baresip (a tone
// over RTP, SRTP without plaintext on the wire), hold and resume by sipp's
// re-INVITEs, and the refusals: no free RTP port, an unknown account, a
// plain offer on an SRTP call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "audio/audio_device_driver.h"
#include "audio/file_media_stream_source.h"
#include "baresip_peer.h"
#include "callback_recorder.h"
#include "codecs/audio_codecs.h"
#include "core/unique_id_generator.h"
#include "every_rtp_port_taken.h"
#include "hex_text.h"
#include "kamailio_peer.h"
#include "log_capture.h"
#include "loopback_engine_fixture.h"
#include "peer_process.h"
#include "required_programs.h"
#include "rtp/rtp_media_stream_source.h"
#include "sdp/sdp_contents.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/invite_session.h"
#include "sipp_peer.h"
#include "source/audio/audio_test_helpers.h"
#include "source/sip/sip_call_fixture.h"
#include "test_ports.h"
#include "test_udp_socket.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;
using audio_test::DominantFrequency;
using audio_test::PowerAt;
using audio_test::UseAlsaConfigs;

namespace {

// These numbers are the `entry` field of a RecordedEvent. WaitEntry, Events and Order select
// events by them, so a value that differs from what the engine reports still compiles, and the
// wait for it simply runs into its timeout.
constexpr int kCallCreated = 6;
constexpr int kCallConnected = 8;
constexpr int kCodecChanged = 10;
constexpr int kCallRinging = 11;
// Two ways for a call to end without success. In the tests below, entry 12 comes with cause 79
// when the peer answers an SRTP offer in plain RTP, and entry 22 with cause 41 when our own media
// cannot start. In both, args[1] is the cause.
constexpr int kCallRejected = 12;
constexpr int kCallFailed = 22;
constexpr int kHeldByRemote = 13;
constexpr int kResumedByRemote = 14;

// The requests of `method` in a sipp message trace, each with its body.
struct TracedMessage {
    // The first line of the message without its CRLF.
    std::string startLine;
    // Starts with the start line again and stops before the blank line. A search for "\r\nVia: "
    // therefore matches even when Via is the first header, while the last header has no CRLF after
    // it.
    std::string headers;
    // Exactly Content-Length bytes, or empty when the message has no such header.
    std::string body;
};
// Returns one entry per match, in trace order, so a message that the trace shows twice is returned
// twice. The pattern is a regular expression that may match anywhere in the text. Callers give a
// whole request line such as "INVITE sip:[^ ]+ SIP/2.0", because the bare word INVITE would also
// hit the CSeq header.
std::vector<TracedMessage> Traced(const std::string& trace, const std::string& startPattern)
{
    std::vector<TracedMessage> found;
    const std::regex start(startPattern);
    for (std::sregex_iterator it(trace.begin(), trace.end(), start), end; it != end; ++it) {
        const size_t at = static_cast<size_t>(it->position());
        // A last message that the trace cuts off inside its headers has no blank line after it and
        // is left out rather than returned half read.
        const size_t headerEnd = trace.find("\r\n\r\n", at);
        if (headerEnd == std::string::npos)
            continue;
        TracedMessage message;
        message.startLine = trace.substr(at, trace.find("\r\n", at) - at);
        message.headers = trace.substr(at, headerEnd - at);
        // The trace goes on with other text after a message, so the end of the body has to come
        // from Content-Length. The leading "\r\n" in the pattern ties the name to the start of a
        // header line, and the offset of 4 further down steps over the "\r\n\r\n" before the body.
        std::smatch length;
        if (std::regex_search(message.headers, length, std::regex("\r\nContent-Length: *(\\d+)", std::regex::icase)))
            message.body = trace.substr(headerEnd + 4, std::stoul(length[1]));
        found.push_back(message);
    }
    return found;
}

// How much of the signal's power lies at `frequency` (1.0: a pure tone).
double ToneShare(const std::vector<int16_t>& samples, double frequency)
{
    // Summed as double: 16000 loud samples of up to 32768 squared are far beyond a 32-bit integer.
    double energy = 0.0;
    for (int16_t s : samples)
        energy += static_cast<double>(s) * s;
    // Silence and an empty vector both end here, which also keeps the division below from dividing
    // by zero.
    if (energy <= 0.0)
        return 0.0;
    // The factor 2 fits a PowerAt that returns the squared DFT magnitude. A sine of amplitude 1000
    // over 16000 samples has energy 1000² · 16000 / 2 = 8e9 and squared magnitude (1000 · 16000 /
    // 2)² = 6.4e13, so the result is 2 · 6.4e13 / (8e9 · 16000) = 1.0.
    return 2.0 * PowerAt(samples.data(), samples.size(), frequency, 8000) / (energy * samples.size());
}

// A PCMU payload of a 1000 Hz tone at 8 kHz repeats every 8 bytes; an
// encrypted one does not.
bool LooksLikePlainTone(const std::vector<uint8_t>& payload)
{
    // 12 bytes of RTP header without extensions, then 160 bytes of PCMU, which is 20 ms at 8 kHz.
    // Shorter packets are not judged and count as no tone.
    if (payload.size() < 12 + 160)
        return false;
    // The loop compares bytes 12 to 163 with the byte 8 places later, 152 pairs in all. A plain
    // 1000 Hz tone matches in nearly every pair, while encrypted bytes match by chance about once
    // in 256, so less than one pair is expected. The limit of 100 lies far from both.
    int same = 0;
    for (size_t i = 12; i + 8 < 12 + 160; ++i)
        same += payload[i] == payload[i + 8];
    return same > 100;
}

// Most of these tests look at a call from two sides: through the manager's events and the state of
// the SipCall, and through what the peer or a capture saw on the wire. Values needed for the wire
// checks, such as the audio port, are read through WithCall while the call still exists; the
// traces are searched after the peer has finished.
class SipCallOnTheWire : public SipCallFixture {
protected:
    // The domain is also where a bare number is sent, so tests pass sipp's address and port here.
    // With srtpMode 0 the account keeps the setting it was created with.
    uint64_t Account(const std::string& domain, int srtpMode = 0)
    {
        const long id = manager->AddUser("alice", "", "", domain.c_str(), "Alice");
        // EXPECT, because gtest's fatal ASSERT macros can only be used in functions that return
        // void.
        EXPECT_NE(id, -1);
        if (srtpMode)
            EXPECT_EQ(manager->SetUserSrtpMode(static_cast<uint64_t>(id), srtpMode), 0);
        return static_cast<uint64_t>(id);
    }
    // The entries of call events in the order they arrived.
    std::vector<int> Order(const std::set<int>& entries)
    {
        // Repeated entries are kept. Comparing the result with an expected list therefore proves
        // the order and also that each of the listed events came exactly once.
        std::vector<int> order;
        for (const RecordedEvent& e : Events())
            if (entries.count(e.entry))
                order.push_back(e.entry);
        return order;
    }
    // Records what the call receives for `duration`; the samples.
    std::vector<int16_t> RecordReceived(uint64_t handle, std::chrono::milliseconds duration)
    {
        // The handle in the file name keeps recordings of different calls in one test apart.
        const std::string path = dir.File("received-" + std::to_string(handle) + ".wav");
        EXPECT_TRUE(WithCall(handle, [&](SipCall* call) {
            return call && call->OpenRecording(path.c_str(), 2) == 0 && call->StartRecording() == 0;
        }));
        // The wait lies between two WithCall blocks, so no SipCall pointer is held while it lasts.
        // The call is looked up again afterwards and may be gone by then, hence the null check in
        // the second block.
        std::this_thread::sleep_for(duration);
        WithCall(handle, [&](SipCall* call) {
            if (call) {
                call->StopRecording();
                call->CloseRecording();
            }
            return 0;
        });
        // Read only after CloseRecording, when the recorder has finished with the file.
        return ReadWav(path);
    }
    // Builds a capture filter: {5000, 5002} becomes "udp and (port 5000 or port 5002)". A bare
    // "port" matches source and destination, so both directions are caught. The list needs at
    // least one port, since empty parentheses are not a valid filter.
    std::string PortFilter(std::initializer_list<int> ports)
    {
        std::string filter = "udp and (";
        bool first = true;
        for (int port : ports) {
            filter += (first ? "port " : " or port ") + std::to_string(port);
            first = false;
        }
        return filter + ")";
    }
    // sipp answers as `scenario` on a port of its own with its RTP on
    // another, and an SRTP account calls `number` there.
    void CallSippFromSrtpAccount(SippPeer& sipp, const std::string& scenario, const char* number, uint64_t& handle)
    {
        // The helper returns void and hands the handle back by reference so that it can use
        // ASSERT. A failed ASSERT leaves only this function, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE. The SippPeer belongs to the caller because the process has to
        // outlive the helper.
        const int sippPort = FreeUdpPort();
        ASSERT_TRUE(sipp.Start(scenario, sippPort, "", 1, {"-set", "rtp", std::to_string(FreeUdpPortBlock(2))}));
        const uint64_t account = Account("127.0.0.1:" + std::to_string(sippPort), 1);
        ASSERT_EQ(manager->CallCreate(account, number, &handle), 0);
    }
};

// Follows one plain call from the dialled number to the BYE. The events and the call's state are
// checked while it is up, and the INVITE is compared with sipp's trace after sipp has exited.
TEST_F(SipCallOnTheWire, ANumberDialledOnAUdpAccountGoesToItsDomainWithTheWholeOffer)
{
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    const int rtp = FreeUdpPortBlock(2);
    ASSERT_TRUE(sipp.Start("uas_ring_answer.xml", sippPort, "", 1, {"-set", "rtp", std::to_string(rtp)}));
    const std::string domain = "127.0.0.1:" + std::to_string(sippPort);
    const uint64_t account = Account(domain);

    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(account, "200", &handle), 0);
    ASSERT_NE(handle, 0u);
    // Entry 6 names the call, the account and the party as dialled.
    ASSERT_TRUE(WaitEntry(kCallCreated));
    // args holds the account, the handle and the party, in this order; the size is asserted first
    // because the checks below index into it.
    const RecordedEvent created = Events(kCallCreated).front();
    ASSERT_EQ(created.args.size(), 3u);
    EXPECT_EQ(created.args[0], std::to_string(account));
    EXPECT_EQ(created.args[1], std::to_string(handle));
    EXPECT_EQ(created.args[2], "200");
    ASSERT_TRUE(WaitEntry(kCallConnected)) << sipp.Errors() << sipp.Messages();
    // 180 then the 200's answer then the connect.
    EXPECT_EQ(Order({kCallRinging, kCodecChanged, kCallConnected}),
              (std::vector<int>{kCallRinging, kCodecChanged, kCallConnected}));
    // Our offer lists PCMU before PCMA, yet the call runs on PCMA: the order in the peer's answer
    // decides, not our own.
    EXPECT_EQ(Events(kCodecChanged).front().args[1], std::to_string(CODEC_PCMA)) << "the peer's first codec";

    uint16_t audioPort = 0;
    std::string expectedSdp;
    // Has to happen before the hangup, after which the handle leads to no call. The port read here
    // is needed twice later: for the check that it went back to the pool and for the m= line of
    // the expected offer.
    WithCall(handle, [&](SipCall* call) {
        audioPort = call->GetAudioPort();
        EXPECT_EQ(call->GetState(), CALL_CONNECTED);
        EXPECT_EQ(call->GetRemoteUser(), "200");
        EXPECT_EQ(call->RemoteAudio().GetPort(), rtp);
        EXPECT_NE(call->GetRtpStream(), nullptr);
        return 0;
    });
    ASSERT_EQ(manager->CallHangup(handle), 0);
    EXPECT_TRUE(CallGone(handle));
    EXPECT_FALSE(manager->RtpPorts().IsTaken(audioPort)) << "the port went back";
    // sipp exits with 0 only when its scenario ran to the end, so this also shows that the peer
    // got the rest of the dialog. The trace is read after the exit, when nothing more is added to
    // it.
    ASSERT_EQ(sipp.Wait(20s), 0) << sipp.Errors();

    const std::vector<TracedMessage> invites = Traced(sipp.Messages(), "INVITE sip:[^ ]+ SIP/2.0");
    ASSERT_EQ(invites.size(), 1u) << sipp.Messages();
    EXPECT_EQ(invites[0].startLine, "INVITE sip:200@" + domain + ";transport=UDP SIP/2.0");
    std::smatch contact;
    ASSERT_TRUE(std::regex_search(invites[0].headers, contact, std::regex("\r\nContact: *([^\r]+)")));
    EXPECT_NE(contact[1].str().find(";transport=UDP"), std::string::npos) << contact[1];
    EXPECT_NE(invites[0].headers.find("Content-Type: application/sdp"), std::string::npos);
    const std::string port = std::to_string(audioPort);
    // The body is compared as a whole, so an added, missing or reordered line fails the test. Only
    // the port varies from run to run. The 0 after "kqtest 0" is the version of the first
    // description; the hold test below sees it go up with later ones.
    EXPECT_EQ(invites[0].body,
              "v=0\r\n"
              "o=kqtest 0 0 IN IP4 127.0.0.1\r\n"
              "s=KQ call\r\n"
              "c=IN IP4 127.0.0.1\r\n"
              "t=0 0\r\n"
              "m=audio " + port + " RTP/AVP 0 8 101\r\n"
              "a=rtpmap:0 PCMU/8000\r\n"
              "a=rtpmap:8 PCMA/8000\r\n"
              "a=rtpmap:101 telephone-event/8000\r\n"
              "a=fmtp:101 0-15\r\n"
              "a=sendrecv\r\n");
}

// The stack as the engine runs it, on every address of the machine: a call to
// a peer on 127.0.0.1 names 127.0.0.1 in Via, Contact and SDP, whatever
// address the default route has.
TEST_F(SipCallOnTheWire, OnEveryAddressACallToLoopbackNamesLoopback)
{
    // The fixture's manager is torn down before the default options are set, and the new one is
    // made with them on a fresh port. Codecs were registered with the old manager, so they are
    // added again.
    manager.reset();
    SipCallManager::SetStackOptions({});
    sipPort = FreeUdpPort();
    MakeManager(sipPort, false);
    ASSERT_TRUE(manager->IsSetUp());
    for (int codec : {CODEC_PCMU, CODEC_TELEPHONE_EVENT})
        manager->AddCodec(codec);
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_wait_bye.xml", sippPort));
    const uint64_t account = Account("127.0.0.1:" + std::to_string(sippPort));
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(account, "200", &handle), 0);
    ASSERT_TRUE(WaitEntry(kCallConnected)) << sipp.Errors();
    ASSERT_EQ(manager->CallHangup(handle), 0);
    ASSERT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
    const std::vector<TracedMessage> invites = Traced(sipp.Messages(), "INVITE sip:[^ ]+ SIP/2.0");
    ASSERT_EQ(invites.size(), 1u) << sipp.Messages();
    // The checks include our own port, so a Via or Contact with the right address but another port
    // fails as well.
    const std::string sent = "127.0.0.1:" + std::to_string(sipPort);
    EXPECT_NE(invites[0].headers.find("\r\nVia: SIP/2.0/UDP " + sent + ";"), std::string::npos) << invites[0].headers;
    EXPECT_NE(invites[0].headers.find("\r\nContact: <sip:alice@" + sent + ";transport=UDP>"), std::string::npos)
        << invites[0].headers;
    EXPECT_NE(invites[0].body.find("c=IN IP4 127.0.0.1\r\n"), std::string::npos) << invites[0].body;
    // The BYE is built later than the INVITE and has a Via of its own, so the address chosen for
    // it is checked separately.
    const std::vector<TracedMessage> byes = Traced(sipp.Messages(), "BYE sip:[^ ]+ SIP/2.0");
    ASSERT_EQ(byes.size(), 1u) << sipp.Messages();
    EXPECT_NE(byes[0].headers.find("\r\nVia: SIP/2.0/UDP " + sent + ";"), std::string::npos) << byes[0].headers;
}

// An account with an outbound proxy: the INVITE reaches kamailio by a route
// pre-loaded with it (RFC 3261 8.1.2), and every request inside the dialog
// (ACK, re-INVITE, BYE) follows the route set kamailio recorded (12.2.1.1).
TEST_F(SipCallOnTheWire, ThroughTheOutboundProxyAWholeCallFollowsTheRouteSet)
{
    // alice calls bob through kamailio while a capture runs. The routes are judged afterwards from
    // the decoded packets, because what counts is the Route header as sent and the port it was
    // sent to.
    REQUIRE_PROGRAMS("kamailio");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    const std::string proxy = "127.0.0.1:" + std::to_string(kamailio.Port());
    BaresipPeer bob;
    BaresipPeer::Options options;
    options.password = "bobpw";
    options.domain = proxy;
    options.registerAccount = true;
    ASSERT_TRUE(bob.Start(FreeUdpPort(), options));
    // bob has to be registered before the call, or kamailio would have no contact to forward the
    // INVITE to.
    ASSERT_TRUE(bob.WaitForOutput("200 OK", 10s)) << bob.Output() << kamailio.Log();

    TempDir run;
    TsharkCapture capture(run.File("outbound-proxy.pcap"));
    // Our own port is captured as well as the proxy's, so a request that bypasses the proxy still
    // shows up and fails the destination check below.
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(kamailio.Port()) + " or udp port " + std::to_string(sipPort)));
    // The account's domain has no SIP server of its own at port 5060: only the proxy leads anywhere.
    const long account = manager->AddUser("alice", "alicepw", proxy.c_str(), "127.0.0.1", "Alice");
    ASSERT_NE(account, -1);
    LogCapture log;
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(static_cast<uint64_t>(account), "bob", &handle), 0);
    ASSERT_TRUE(WaitEntry(kCallConnected)) << kamailio.Log() << bob.Output();
    // A re-INVITE of ours with the same offer (baresip answered the INVITE with "200 Answering").
    WithCall(handle, [](SipCall* call) {
        call->GetInviteSession()->provideOffer(call->LocalSdpBody());
        return 0;
    });
    ASSERT_TRUE(WaitFor([&] { return log.Count("received 200 OK (INVITE)") >= 1; }, 10s)) << log.Text();
    ASSERT_EQ(manager->CallHangup(handle), 0);
    // Waiting for the answer to the BYE makes sure the BYE itself is on the wire before the
    // capture stops.
    ASSERT_TRUE(WaitFor([&] { return log.Count("received 200 OK (BYE)") >= 1; }, 10s)) << log.Text();
    capture.Stop();

    const std::string us = std::to_string(sipPort);
    const std::string them = std::to_string(kamailio.Port());
    // The header is taken from the 200 responses. Those without a Record-Route decode to an empty
    // line and are skipped. The "-d" option tells tshark to read the proxy's port as SIP, since it
    // is not one that tshark would recognise by number.
    std::string recordRoute;
    for (const std::string& line : capture.Decode({"-d", "udp.port==" + them + ",sip", "-Y", "sip.Status-Code == 200",
                                                   "-T", "fields", "-e", "sip.Record-Route"}))
        if (!line.empty())
            recordRoute = line;
    ASSERT_NE(recordRoute.find("sip:127.0.0.1:" + them), std::string::npos) << "kamailio records its route";
    std::vector<std::string> methods;
    int ackAlongTheDialog = 0;
    for (const std::string& line :
         capture.Decode({"-d", "udp.port==" + them + ",sip", "-Y", "sip.Method", "-T", "fields", "-e", "udp.srcport",
                         "-e", "udp.dstport", "-e", "sip.Method", "-e", "sip.CSeq.method", "-e", "sip.to.tag", "-e",
                         "sip.Route"})) {
        const std::vector<std::string> f = TsharkCapture::Fields(line);
        // The Route header is the last field and may be missing from the line, so five fields are
        // enough and the sixth is read only if present.
        ASSERT_GE(f.size(), 5u) << line;
        if (f[0] != us)
            continue;
        SCOPED_TRACE(line);
        methods.push_back(f[2]);
        EXPECT_EQ(f[1], them) << "every request of ours goes to the proxy";
        const std::string route = f.size() > 5 ? f[5] : "";
        const std::string preloaded = "<sip:" + proxy + ";transport=UDP;lr>";
        // A request that opens a dialog has no tag in its To header yet. The peer's tag appears
        // there once the dialog stands, as in the re-INVITE and the BYE.
        const bool inDialog = !f[4].empty();
        // ACK is looked at before the To tag, because the ACK of the 407 copies the tag of that
        // response and would otherwise pass for a request inside the dialog.
        if (f[2] == "ACK") {
            // The ACK of the 407 goes hop by hop with the INVITE's route
            // (RFC 3261 17.1.1.3); those of the 2xx follow the dialog's.
            EXPECT_TRUE(route == preloaded || route == recordRoute);
            ackAlongTheDialog += route == recordRoute;
        } else if (inDialog) {
            // The caller uses the recorded routes in reverse order (RFC 3261 12.1.2). Comparing
            // the text directly works as long as there is a single recorded entry.
            EXPECT_EQ(route, recordRoute);
        } else {
            EXPECT_EQ(route, preloaded);
        }
    }
    // INVITE (challenged and again with credentials), ACKs, the re-INVITE and the BYE.
    EXPECT_GE(std::count(methods.begin(), methods.end(), "INVITE"), 3) << ::testing::PrintToString(methods);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "BYE"), 1) << ::testing::PrintToString(methods);
    // One ACK for the 200 of the first INVITE and one for that of the re-INVITE make 2. The ACK of
    // the 407, sent with the pre-loaded route, does not add to the count.
    EXPECT_GE(ackAlongTheDialog, 2) << ::testing::PrintToString(methods);
}

// A proxy that records no route leaves the dialog to the peer: ACK and BYE
// go to the remote target the 200 named, not to the proxy.
TEST_F(SipCallOnTheWire, WithoutARecordedRouteTheDialogGoesToTheRemoteTarget)
{
    SippPeer proxyThatAnswers;
    const int proxyPort = FreeUdpPort();
    // A bare socket plays the remote target named in sipp's 200. It never replies, so the test
    // reads the raw ACK and BYE from it as they arrive.
    TestUdpSocket target;
    ASSERT_TRUE(proxyThatAnswers.Start("uas_answer_elsewhere.xml", proxyPort, "", 1,
                                       {"-set", "target", std::to_string(target.Port())}));
    const std::string proxy = "127.0.0.1:" + std::to_string(proxyPort);
    const long account = manager->AddUser("alice", "", proxy.c_str(), "127.0.0.1", "Alice");
    ASSERT_NE(account, -1);
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(static_cast<uint64_t>(account), "bob", &handle), 0);
    ASSERT_TRUE(WaitEntry(kCallConnected)) << proxyThatAnswers.Errors();
    std::optional<std::string> ack = target.Receive(5s);
    ASSERT_TRUE(ack);
    // rfind with position 0 tests only the start of the string, so 0 means that the datagram
    // begins with this request line.
    EXPECT_EQ(ack->rfind("ACK sip:elsewhere@127.0.0.1:" + std::to_string(target.Port()), 0), 0u) << *ack;
    EXPECT_EQ(ack->find("\r\nRoute:"), std::string::npos) << *ack;
    ASSERT_EQ(manager->CallHangup(handle), 0);
    std::optional<std::string> bye = target.Receive(5s);
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->rfind("BYE sip:elsewhere@127.0.0.1:" + std::to_string(target.Port()), 0), 0u) << *bye;
    // sipp's scenario has to finish although neither the ACK nor the BYE comes to it; the count
    // below confirms that no BYE did.
    EXPECT_EQ(proxyThatAnswers.Wait(10s), 0) << proxyThatAnswers.Errors();
    EXPECT_EQ(proxyThatAnswers.CountMessages("BYE "), 0) << proxyThatAnswers.Messages();
    const std::vector<TracedMessage> invites = Traced(proxyThatAnswers.Messages(), "INVITE sip:[^ ]+ SIP/2.0");
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_NE(invites[0].headers.find("\r\nRoute: <sip:" + proxy + ";transport=UDP;lr>"), std::string::npos)
        << invites[0].headers;
}

// Dials a full name-addr on an account whose domain is example.com. The INVITE still reaches sipp,
// which shows that the dialled URI wins over the account's domain.
TEST_F(SipCallOnTheWire, ANameAddrIsUsedAsDialledAndAReceivedAddressGoesIntoTheOffer)
{
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_ring_answer.xml", sippPort, "", 1, {"-set", "rtp", "40000"}));
    const uint64_t account = Account("example.com");
    ASSERT_EQ(manager->SetUserUseRportAddress(account, true), 0);
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        manager->FindUser(account)->SetReceivedAddress("198.51.100.7", 5062);
    }
    const std::string target = "\"Bob B\" <sip:bob@127.0.0.1:" + std::to_string(sippPort) + ">";
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(account, target.c_str(), &handle), 0);
    ASSERT_TRUE(WaitEntry(kCallConnected));
    EXPECT_EQ(Events(kCallCreated).front().args[2], target) << "the remote party is the text as dialled";
    uint16_t audioPort = WithCall(handle, [](SipCall* call) { return call->GetAudioPort(); });
    ASSERT_EQ(manager->CallHangup(handle), 0);
    ASSERT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
    const std::vector<TracedMessage> invites = Traced(sipp.Messages(), "INVITE sip:[^ ]+ SIP/2.0");
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(invites[0].startLine,
              "INVITE sip:bob@127.0.0.1:" + std::to_string(sippPort) + ";transport=UDP SIP/2.0");
    // The display name comes out without the quotes it was dialled with, and the transport
    // parameter is added inside the angle brackets.
    EXPECT_NE(invites[0].headers.find("\r\nTo: Bob B <sip:bob@127.0.0.1:" + std::to_string(sippPort) + ";transport=UDP>"),
              std::string::npos)
        << invites[0].headers;
    EXPECT_NE(invites[0].body.find("o=kqtest 0 0 IN IP4 198.51.100.7\r\n"), std::string::npos) << invites[0].body;
    EXPECT_NE(invites[0].body.find("c=IN IP4 198.51.100.7\r\n"), std::string::npos);
    EXPECT_NE(invites[0].body.find("m=audio " + std::to_string(audioPort) + " "), std::string::npos)
        << "the local port with the public address";
}

TEST_F(SipCallOnTheWire, RefusalsLeaveNothingBehind)
{
    const uint64_t account = Account("127.0.0.1:9");
    // An arbitrary value that no call has been given: finding it unchanged after each refusal
    // proves that CallCreate leaves the handle alone when it fails.
    uint64_t handle = 12345;
    EXPECT_EQ(manager->CallCreate(account + 1000, "200", &handle), -2) << "unknown account";
    EXPECT_EQ(manager->CallCreate(account, nullptr, &handle), -2);
    EXPECT_EQ(handle, 12345u);
    // Every RTP port taken: the call is refused rather than offered on port 0.
    std::vector<uint16_t> taken = TakeEveryRtpPort(manager->RtpPorts(), manager->CallsMutex(), kRtpPortsPerTest);
    EXPECT_EQ(manager->CallCreate(account, "200", &handle), -2);
    EXPECT_EQ(handle, 12345u);
    {
        // The list of calls and the port pool are looked at under CallsMutex. One port is released
        // here to set up the next case, in which the audio port can be had and the video port
        // cannot.
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        EXPECT_TRUE(manager->Calls().empty());
        manager->RtpPorts().Release(taken.back());
    }
    // One port again: a video call needs two.
    EXPECT_EQ(manager->CallCreate(account, "200", &handle, false, nullptr, true, {CIFResolution()}, 256000), -2);
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        EXPECT_FALSE(manager->RtpPorts().IsTaken(taken.back())) << "the audio port went back";
    }
    // That something does not happen can only be checked after giving it time: an event sent late
    // would arrive within this wait.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(Events().empty()) << "no event for a refused call";
}

// A port the pool handed out may be taken by another program before the
// answer opens the stream on it: such a call is no connected call.
TEST_F(SipCallOnTheWire, ACallWhoseMediaCannotStartEndsAsAFailure)
{
    // The two scenarios need different endings. When the 200 starts the media, a dialog exists and
    // has to be ended with BYE. When early media starts it, there is no final answer yet and the
    // INVITE is cancelled.
    struct Case {
        const char* scenario;
        const char* peerGets;  // how sipp learns that the call ended
    };
    const Case cases[] = {
        {"uas_late_answer.xml", "BYE sip:"},
        {"uas_late_early_media.xml", "CANCEL sip:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        // The recorder is shared by the whole process. Without this, the failure event of the
        // first case would satisfy the wait of the second at once.
        CallbackRecorder::Instance().Clear();
        SippPeer sipp;
        const int sippPort = FreeUdpPort();
        ASSERT_TRUE(sipp.Start(c.scenario, sippPort, "", 1, {"-set", "rtp", std::to_string(FreeUdpPortBlock(2))}));
        const uint64_t account = Account("127.0.0.1:" + std::to_string(sippPort));
        uint64_t handle = 0;
        ASSERT_EQ(manager->CallCreate(account, "200", &handle), 0);
        // sipp rings for a second: the port goes to someone else meanwhile.
        const uint16_t port = WithCall(handle, [](SipCall* call) { return call->GetAudioPort(); });
        // Binds the call's port while the pool still counts it as the call's own, so opening the
        // stream on it fails when sipp's answer comes.
        TestUdpSocket squatter(port);
        ASSERT_TRUE(WaitEntry(kCallFailed)) << sipp.Errors();
        const RecordedEvent failed = Events(kCallFailed).front();
        // Cause 41 for a 500 follows the usual mapping between SIP and ISDN (RFC 3398).
        EXPECT_EQ(failed.args, (std::vector<std::string>{std::to_string(handle), "41"})) << "the cause of 500";
        EXPECT_TRUE(Events(kCallConnected).empty());
        EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
        EXPECT_EQ(sipp.CountMessages(c.peerGets), 1) << sipp.Messages();
        // The call may leave the manager a little after the failure event, so this is polled
        // rather than checked once.
        EXPECT_TRUE(WaitFor([&] { return CallGone(handle); }, 10s));
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        EXPECT_FALSE(manager->RtpPorts().IsTaken(port)) << "the port went back to the pool";
        // The next case creates alice again with another sipp's port in her domain.
        manager->RemoveUser(account);
    }
}

TEST_F(SipCallOnTheWire, WhatIsDialledBecomesTheUserPartSafely)
{
    // Nobody answers on the discard port; the INVITE only has to be made.
    const uint64_t account = Account("127.0.0.1:9");
    const struct {
        const char* dialled;
        const char* user;
    } cases[] = {
        {"200", "200"},
        {"+49 30 1234", "+49%2030%201234"},
        {"bob@example.com", "bob%40example.com"},
        {"a>b<c\"", "a%3Eb%3Cc%22"},
        {"*97#", "*97%23"},
    };
    for (const auto& c : cases) {
        uint64_t handle = 0;
        ASSERT_EQ(manager->CallCreate(account, c.dialled, &handle), 0) << c.dialled;
        WithCall(handle, [&](SipCall* call) {
            EXPECT_EQ(call->GetRemoteUser(), c.user) << c.dialled;
            // The remote party keeps the dialled text unescaped, unlike the user part above.
            EXPECT_EQ(call->GetRemoteParty(), c.dialled);
            EXPECT_FALSE(call->GetOutgoingFax());
            return 0;
        });
        EXPECT_EQ(manager->CallHangup(handle), 0);
    }
    // The fax flag with the fax option off: an ordinary audio call.
    uint64_t handle = 0;
    // Both the flag and the handed-over pages must be dropped: if either were kept, the lambda
    // below would return true.
    ASSERT_EQ(manager->CallCreate(account, "300", &handle, true, std::make_unique<SipCall::FaxPages>()), 0);
    EXPECT_FALSE(WithCall(handle, [](SipCall* call) { return call->GetOutgoingFax() || call->GetFaxPages(); }));
    EXPECT_EQ(manager->CallHangup(handle), 0);
}

TEST_F(SipCallOnTheWire, BaresipRingsAnswersAndSendsItsToneOverRtp)
{
    BaresipPeer bob;
    BaresipPeer::Options options;
    // Deliberately not the 440 Hz that we send, so a recording of our own signal could not pass
    // for the peer's.
    options.sineHz = 1000;
    const int bobPort = FreeUdpPort();
    ASSERT_TRUE(bob.Start(bobPort, options));
    // An INVITE sent before baresip listens would find nobody on the port.
    ASSERT_TRUE(bob.WaitForOutput("baresip is ready", 10s)) << bob.Output();
    const uint64_t account = Account("127.0.0.1");
    SendTone(440);

    // The pool hands out its lowest port first.
    const uint16_t ourPort = manager->GetRtpBasePort();
    // The capture has to run before the call is made, when the call's port is not known yet, so it
    // relies on the pool's order.
    TsharkCapture capture(dir.File("call.pcap"));
    ASSERT_TRUE(capture.Start(PortFilter({ourPort})));
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(account, ("sip:bob@127.0.0.1:" + std::to_string(bobPort)).c_str(), &handle), 0);
    // Confirms that the capture watches the right port. If the pool had handed out another one,
    // the packet counts below would be meaningless.
    ASSERT_EQ(WithCall(handle, [](SipCall* call) { return call->GetAudioPort(); }), ourPort);
    ASSERT_TRUE(WaitEntry(kCallConnected)) << bob.Output();
    EXPECT_EQ(Order({kCallRinging, kCodecChanged, kCallConnected}),
              (std::vector<int>{kCallRinging, kCodecChanged, kCallConnected}));
    EXPECT_EQ(Events(kCallConnected).front().args[1], "1") << "the remote side answered";
    EXPECT_EQ(Events(kCodecChanged).front().args[1], std::to_string(CODEC_PCMU));
    const uint16_t peerPort = WithCall(handle, [](SipCall* call) { return call->RemoteAudio().GetPort(); });

    const std::vector<int16_t> received = RecordReceived(handle, 4000ms);
    ASSERT_EQ(manager->CallHangup(handle), 0);
    capture.Stop();
    ASSERT_GT(received.size(), 8000u) << bob.Output();
    // The last two seconds are baresip's tone.
    const std::vector<int16_t> tail(received.end() - 16000, received.end());
    EXPECT_NEAR(DominantFrequency(tail.data(), tail.size(), 8000), 1000.0, 10.0);
    // The dominant frequency would also be 1000 Hz for a weak tone in noise. The share demands
    // that the tone carries more than 80 % of the power.
    EXPECT_GT(ToneShare(tail, 1000.0), 0.8);

    // RTP both ways, PCMU, between the two ports.
    size_t sent = 0, got = 0;
    // The "-d" option makes tshark decode this port as RTP, which it cannot tell from the port
    // number. Payload type 0, checked below for both directions, is PCMU.
    for (const std::string& line :
         capture.Decode({"-d", "udp.port==" + std::to_string(ourPort) + ",rtp", "-Y", "rtp", "-T", "fields", "-E",
                         "separator=|", "-e", "udp.srcport", "-e", "udp.dstport", "-e", "rtp.p_type"})) {
        const std::vector<std::string> f = TsharkCapture::Fields(line, '|');
        ASSERT_EQ(f.size(), 3u) << line;
        EXPECT_EQ(f[2], "0") << line;
        if (std::stoi(f[0]) == ourPort && std::stoi(f[1]) == peerPort)
            ++sent;
        if (std::stoi(f[0]) == peerPort && std::stoi(f[1]) == ourPort)
            ++got;
    }
    // Four seconds of 20 ms packets make about 200 in each direction; half of that leaves room for
    // a slow machine.
    EXPECT_GT(sent, 100u);
    EXPECT_GT(got, 100u);
}

TEST_F(SipCallOnTheWire, SrtpWithBaresipCarriesNoPlaintext)
{
    BaresipPeer bob;
    BaresipPeer::Options options;
    // baresip insists on SRTP with this setting, so the call cannot quietly fall back to plain
    // RTP.
    options.mediaEncryption = "srtp-mand";
    const int bobPort = FreeUdpPort();
    ASSERT_TRUE(bob.Start(bobPort, options));
    ASSERT_TRUE(bob.WaitForOutput("baresip is ready", 10s)) << bob.Output();
    const uint64_t account = Account("127.0.0.1", 1);
    // The frequency matters: LooksLikePlainTone looks for a pattern that repeats every 8 bytes,
    // which 1000 Hz gives at 8 kHz. With 440 Hz it would find nothing even in plain packets.
    SendTone(1000);

    TsharkCapture capture(dir.File("srtp.pcap"));
    ASSERT_TRUE(capture.Start(PortFilter({manager->GetRtpBasePort()})));
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(account, ("sip:bob@127.0.0.1:" + std::to_string(bobPort)).c_str(), &handle), 0);
    std::string offer;
    SdpCryptoAttr::Key localKey{};
    uint16_t ourPort = 0;
    // The offer and its key are fixed once CallCreate returns, so they can be read without waiting
    // for the answer.
    WithCall(handle, [&](SipCall* call) {
        offer = call->GetLocalSdp()->Encode();
        localKey = call->GetLocalKey();
        ourPort = call->GetAudioPort();
        return 0;
    });
    // The offer: RTP/SAVP with our key under both suites, the 80-bit one first.
    EXPECT_NE(offer.find("m=audio " + std::to_string(ourPort) + " RTP/SAVP 0 8 101\r\n"), std::string::npos) << offer;
    // Both lines carry the same key, with tags 1 and 2. Building them from the call's own key and
    // searching for the joined text checks order, tags and key in one go.
    const std::string crypto =
        "a=sendrecv\r\na=crypto:" + SdpCryptoAttr(1, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_80, localKey.data()).Format() +
        "\r\na=crypto:" + SdpCryptoAttr(2, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_32, localKey.data()).Format() + "\r\n";
    EXPECT_NE(offer.find(crypto), std::string::npos) << offer;

    ASSERT_EQ(ourPort, manager->GetRtpBasePort());
    ASSERT_TRUE(WaitEntry(kCallConnected)) << bob.Output();
    int tagLength = 0;
    uint16_t peerPort = 0;
    WithCall(handle, [&](SipCall* call) {
        EXPECT_TRUE(call->GetRemoteCrypto().IsValid()) << "baresip answered one of our lines";
        // Which of the two suites is used is baresip's choice, so the tag length is read from the
        // call instead of being assumed.
        tagLength = call->GetRemoteTagLength();
        peerPort = call->RemoteAudio().GetPort();
        return 0;
    });
    // baresip echoes what it hears: our tone comes back through both SRTP directions.
    const std::vector<int16_t> received = RecordReceived(handle, 4000ms);
    ASSERT_EQ(manager->CallHangup(handle), 0);
    capture.Stop();
    ASSERT_GT(received.size(), 8000u) << bob.Output();
    const std::vector<int16_t> tail(received.end() - 16000, received.end());
    EXPECT_NEAR(DominantFrequency(tail.data(), tail.size(), 8000), 1000.0, 10.0);

    // The payload is taken as raw UDP bytes here, because the test is about what an onlooker sees,
    // not about what decodes as RTP.
    size_t sent = 0, got = 0, plain = 0, wrongSize = 0;
    for (const std::string& line : capture.Decode({"-T", "fields", "-E", "separator=|", "-e", "udp.srcport", "-e",
                                                   "udp.dstport", "-e", "udp.payload"})) {
        const std::vector<std::string> f = TsharkCapture::Fields(line, '|');
        ASSERT_EQ(f.size(), 3u) << line;
        const int from = std::stoi(f[0]), to = std::stoi(f[1]);
        if (from != ourPort && to != ourPort)
            continue;  // RTCP
        const std::vector<uint8_t> payload = BytesFromHex(f[2]);
        sent += from == ourPort && to == peerPort;
        got += from == peerPort && to == ourPort;
        plain += LooksLikePlainTone(payload);
        // SRTP leaves the header and the payload length as they are and appends the tag: 12 + 160
        // + 10 = 182 bytes with the 80-bit tag, 176 with the 32-bit one. An unprotected packet
        // would have 172 and be counted here.
        wrongSize += payload.size() != static_cast<size_t>(12 + 160 + tagLength);
    }
    EXPECT_GT(sent, 100u);
    EXPECT_GT(got, 100u);
    EXPECT_EQ(plain, 0u);
    EXPECT_EQ(wrongSize, 0u) << "every packet carries the tag of the suite baresip chose";
}

TEST_F(SipCallOnTheWire, SippHoldsResumesToANewPortAndHoldsByAddress)
{
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    // Two separate port blocks let the destination port alone tell whether a packet was sent
    // before or after the resume.
    const int first = FreeUdpPortBlock(2);
    const int second = FreeUdpPortBlock(2);
    ASSERT_TRUE(sipp.Start("uas_reinvite_hold.xml", sippPort, "", 1,
                           {"-set", "rtp", std::to_string(first), "-set", "rtp2", std::to_string(second)}));
    const uint64_t account = Account("127.0.0.1:" + std::to_string(sippPort));
    const uint16_t ourPort = manager->GetRtpBasePort();
    TsharkCapture capture(dir.File("hold.pcap"));
    ASSERT_TRUE(capture.Start(PortFilter({ourPort})));
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(account, "hold", &handle), 0);
    ASSERT_EQ(WithCall(handle, [](SipCall* call) { return call->GetAudioPort(); }), ourPort);
    ASSERT_TRUE(WaitEntry(kCallConnected)) << sipp.Errors();
    // These waits follow the order of sipp's re-INVITEs: hold, resume to the second port, hold
    // again. The state is compared right after each event.
    ASSERT_TRUE(WaitEntry(kHeldByRemote)) << sipp.Errors();
    EXPECT_EQ(WithCall(handle, [](SipCall* call) { return call->GetState(); }), CALL_HELD_BY_REMOTE);
    ASSERT_TRUE(WaitEntry(kResumedByRemote)) << sipp.Errors();
    // The stream now goes to the new port.
    std::this_thread::sleep_for(1000ms);
    WithCall(handle, [&](SipCall* call) {
        EXPECT_EQ(call->GetState(), CALL_CONNECTED);
        EXPECT_EQ(call->RemoteAudio().GetPort(), second);
        EXPECT_NE(call->GetRtpStream(), nullptr);
        return 0;
    });
    // The first hold is already recorded, so the wait asks for two events of this entry; asking
    // for one would return immediately.
    ASSERT_TRUE(WaitEntry(kHeldByRemote, 2)) << "c=0.0.0.0 is a hold too";
    ASSERT_EQ(manager->CallHangup(handle), 0);
    capture.Stop();
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();

    // Our answers: each changed body with the next version.
    const std::vector<TracedMessage> answers = Traced(sipp.Messages(), "SIP/2.0 200 OK");
    std::vector<std::string> versions;
    for (const TracedMessage& answer : answers) {
        std::smatch origin;
        // A 200 sent again while its ACK was on the way repeats its version.
        if (std::regex_search(answer.body, origin, std::regex("o=kqtest 0 (\\d+) ")) &&
            (versions.empty() || versions.back() != origin[1]))
            versions.push_back(origin[1]);
    }
    // The offer in our INVITE had version 0, so the answers to the hold, the resume and the second
    // hold carry 1, 2 and 3. Bodies that are not ours, and responses with no body at all, do not
    // match "o=kqtest" and are passed over.
    EXPECT_EQ(versions, (std::vector<std::string>{"1", "2", "3"}));

    // RTP went to the first port, then (after the resume) to the second.
    size_t toFirst = 0, toSecond = 0, secondBeforeFirst = 0;
    for (const std::string& line : capture.Decode({"-T", "fields", "-E", "separator=|", "-e", "udp.srcport", "-e",
                                                   "udp.dstport"})) {
        const std::vector<std::string> f = TsharkCapture::Fields(line, '|');
        // Only packets sent from our port matter here; those from sipp are skipped.
        if (f.size() != 2 || std::stoi(f[0]) != ourPort)
            continue;
        if (std::stoi(f[1]) == first) {
            ++toFirst;
            // Counts packets that still went to the old port after the first one to the new port.
            // The sum has to be 0: the stream moves once and does not send to both.
            secondBeforeFirst += toSecond > 0;
        }
        toSecond += std::stoi(f[1]) == second;
    }
    EXPECT_GT(toFirst, 5u);
    // The one-second pause after the resume is time for about 50 packets of 20 ms, so more than 20
    // is a cautious bound.
    EXPECT_GT(toSecond, 20u);
    EXPECT_EQ(secondBeforeFirst, 0u);
}

TEST_F(SipCallOnTheWire, APlainOfferOnAnSrtpCallIsRefused415)
{
    SippPeer sipp;
    uint64_t handle = 0;
    ASSERT_NO_FATAL_FAILURE(CallSippFromSrtpAccount(sipp, "uas_srtp_reinvite_avp.xml", "srtp", handle));
    ASSERT_TRUE(WaitEntry(kCallConnected)) << sipp.Errors();
    // The refusal is looked for in sipp's trace, which is polled while sipp is still running.
    ASSERT_TRUE(WaitFor([&] { return sipp.CountMessages("SIP/2.0 415") > 0; }, 10000ms)) << sipp.Messages();
    // The call goes on as it was.
    EXPECT_EQ(WithCall(handle, [](SipCall* call) { return call->GetState(); }), CALL_CONNECTED);
    // The call survived the refusal, so it is up to the test to end it; sipp's scenario finishes
    // after that.
    ASSERT_EQ(manager->CallHangup(handle), 0);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
}

TEST_F(SipCallOnTheWire, MalformedOffersAreRefusedAndTheCallGoesOn)
{
    SippPeer sipp;
    uint64_t handle = 0;
    ASSERT_NO_FATAL_FAILURE(CallSippFromSrtpAccount(sipp, "uas_reinvite_malformed.xml", "bad", handle));
    ASSERT_TRUE(WaitEntry(kCallConnected)) << sipp.Errors();
    ASSERT_TRUE(WaitFor([&] { return sipp.CountMessages("SIP/2.0 415") > 0; }, 15000ms)) << sipp.Messages();
    // Checked as soon as the 415 is seen, so the offers refused with 488 have to come before it in
    // the scenario. The bound is a minimum because a response that is sent again is counted again.
    EXPECT_GE(sipp.CountMessages("SIP/2.0 488"), 4) << sipp.Messages();
    EXPECT_EQ(WithCall(handle, [](SipCall* call) { return call->GetState(); }), CALL_CONNECTED);
    // The single event comes from the answer that set up the call; an accepted re-INVITE could
    // have added another.
    EXPECT_EQ(Events(kCodecChanged).size(), 1u) << "no refused offer changed anything";
    ASSERT_EQ(manager->CallHangup(handle), 0);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
}

TEST_F(SipCallOnTheWire, APlainAnswerToAnSrtpOfferEndsTheCall)
{
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_wait_bye.xml", sippPort));
    const uint64_t account = Account("127.0.0.1:" + std::to_string(sippPort), 1);
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(account, "srtp", &handle), 0);
    // The peer accepted the call with a 200, but with plain RTP where SRTP was offered. The call
    // is therefore reported as rejected and never as connected.
    ASSERT_TRUE(WaitEntry(kCallRejected)) << sipp.Errors();
    EXPECT_EQ(Events(kCallRejected).front().args[1], "79") << "the cause of 415";
    EXPECT_TRUE(Events(kCallConnected).empty());
    // The test does not hang up: the call has to disappear by itself.
    EXPECT_TRUE(WaitFor([&] { return CallGone(handle); }, 5000ms));
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
}

// The call-create slots of the engine table, as the GUI reaches them.
class SipCallTable : public LoopbackEngineFixture {
protected:
    void SetUp() override
    {
        REQUIRE_PROGRAMS("sipp");
        // Set before the engine is brought up by the base class, so that it finds a system without
        // sound devices.
        UseAlsaConfigs({"no_devices.conf"});
        LoopbackEngineFixture::SetUp();
    }
    bool WaitEntry(int entry)
    {
        // Events reach the recorder here only when the application calls ProcessEvents, so the
        // condition has to pump them on each try. Merely sleeping would never see one.
        return WaitFor(
            [&] {
                api.ProcessEvents();
                return !CallbackRecorder::Instance().EventsOf(entry).empty();
            },
            15000ms);
    }
};

// Exercises the same calls through the engine's function table, from the refusals before the start
// to the shutdown with two calls up. The handles and events are checked as the application gets
// them, and the offers in sipp's trace.
TEST_F(SipCallTable, AudioAndVideoCallsThroughTheSlots)
{
    EngineHandle call = 0;
    EXPECT_EQ(api.CallCreate(1, "200", &call), -2) << "not started";
    ASSERT_EQ(Start(), 0);
    for (int codec : {CODEC_PCMU, CODEC_G723, CODEC_H263_1998})
        api.AddCodec(codec);  // G.723 is no SIP codec: left out
    api.AddCifResolution(176, 144, 15.0f);
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    // sipp is told to take two calls, the audio and the video one, and exits after both are
    // finished.
    ASSERT_TRUE(sipp.Start("uas_ring_answer.xml", sippPort, "", 2, {"-set", "rtp", "40000"}));
    const std::string domain = "127.0.0.1:" + std::to_string(sippPort);
    const EngineHandle account = api.AddUser(0, "alice", "", "", domain.c_str(), "Alice", "");
    ASSERT_NE(account, CM_NO_HANDLE);
    // A null number or handle pointer gives -1. An engine that is not started and an unknown
    // account give -2.
    EXPECT_EQ(api.CallCreate(account, nullptr, &call), -1);
    EXPECT_EQ(api.CallCreate(account, "200", nullptr), -1);
    EXPECT_EQ(api.CallCreate(account + 1000, "200", &call), -2) << "no such account";

    ASSERT_EQ(api.CallCreate(account, "200", &call), 0);
    ASSERT_TRUE(WaitEntry(kCallConnected)) << sipp.Errors();
    const RecordedEvent created = CallbackRecorder::Instance().EventsOf(kCallCreated).front();
    EXPECT_EQ(created.args, (std::vector<std::string>{std::to_string(account), std::to_string(call), "200"}));
    EngineHandle video = 0;
    ASSERT_EQ(api.CallCreateWithVideo(account, "300", &video), 0);
    EXPECT_NE(video, call);
    // WaitEntry would return at once on the first call's event, so this waits for the second one
    // by count.
    ASSERT_TRUE(WaitFor(
        [&] {
            api.ProcessEvents();
            return CallbackRecorder::Instance().EventsOf(kCallConnected).size() >= 2;
        },
        15000ms));
    // The engine's stop ends both calls with BYE.
    EXPECT_EQ(api.ShutdownLibrary(), 0);
    // sipp ends only when both of its calls are complete, so exit code 0 shows that the shutdown
    // finished both dialogs.
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
    const std::vector<TracedMessage> invites = Traced(sipp.Messages(), "INVITE sip:[^ ]+ SIP/2.0");
    ASSERT_EQ(invites.size(), 2u);
    // PCMU is the only audio format left: G.723 was dropped, and no telephone-event was added in
    // this test. The joined text leaves no room for another line between the rtpmap and
    // a=sendrecv.
    EXPECT_NE(invites[0].body.find(" RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n"), std::string::npos)
        << invites[0].body;
    EXPECT_EQ(invites[0].body.find("m=video"), std::string::npos) << invites[0].body;
    // The QCIF entry comes from the 176x144 resolution added above. MaxBR counts in units of 100
    // bit/s, so 2560 means 256 kbit/s.
    EXPECT_NE(invites[1].body.find(" RTP/AVP 115\r\na=rtpmap:115 H263-1998/90000\r\na=fmtp:115 QCIF=1;MaxBR=2560\r\n"
                                              "a=sendrecv\r\n"),
              std::string::npos)
        << invites[1].body;
}

}  // namespace
