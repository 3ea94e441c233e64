// Incoming SIP calls and how calls end, against real peers on 127.0.0.1:
// baresip calls and the GUI answers (180, 200, audio both ways), answer-after
// and unknown users from sipp's INVITEs, refusals that are never silence,
// the endings of incoming and outgoing calls in the order the GUI sees them,
// Replaces, and a flood of strangers while a real call gets through.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>

#include "audio/audio_device_driver.h"
#include "baresip_peer.h"
#include "kamailio_peer.h"
#include "callback_recorder.h"
#include "codecs/audio_codecs.h"
#include "every_rtp_port_taken.h"
#include "log_capture.h"
#include "peer_process.h"
#include "required_programs.h"
#include "scoped_timer_clock.h"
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

namespace {

constexpr int kCallCreated = 6;
constexpr int kIncomingCall = 7;
constexpr int kCallConnected = 8;
constexpr int kEarlyMedia = 9;
constexpr int kCodecChanged = 10;
constexpr int kCallRinging = 11;
constexpr int kCallRejected = 12;
constexpr int kCallHangup = 15;
constexpr int kCallFailed = 22;
constexpr int kIncomingUnknown = 23;
constexpr int kCallReplaced = 27;
const std::set<int> kCallEntries = {kCallCreated,  kIncomingCall, kCallConnected,   kEarlyMedia,
                                    kCodecChanged, kCallRinging,  kCallRejected,    kCallHangup,
                                    kCallFailed,   kIncomingUnknown, kCallReplaced};

// A manager whose GUI is as quick as a GUI can be: right before the SIP
// thread reads an INVITE's offer, whatever is queued for the GUI is
// delivered (and answered, when the GUI answers on the event) there and
// then, as a GUI thread could between the INVITE's arrival and the reading
// of its offer.
class QuickGuiManager : public SipCallManager {
public:
    using SipCallManager::SipCallManager;
    void onOffer(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& message,
                 const sipusage::MessageBody& body) override
    {
        if (beforeOffer)
            beforeOffer();
        SipCallManager::onOffer(handle, message, body);
    }

    std::function<void()> beforeOffer;
};

// The incoming-call entry of a GUI that answers in the callback itself:
// recorded, then answered through `g_answerOnRing`.
decltype(CallManagerCallbacks::OnIncomingCall) g_recordIncoming = nullptr;
std::function<void(uint64_t)> g_answerOnRing;
void RecordAndAnswer(EngineHandle account, EngineHandle call, const char* party, const char* user, const char* uri,
                     const char* calledUser, int answerAfter)
{
    g_recordIncoming(account, call, party, user, uri, calledUser, answerAfter);
    if (g_answerOnRing)
        g_answerOnRing(call);
}

class SipIncomingCall : public SipCallFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SipCallFixture::SetUp());
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(AddAlice());
    }
    void TearDown() override
    {
        g_answerOnRing = nullptr;
        SipCallFixture::TearDown();
    }
    void AddAlice()
    {
        const long id = manager->AddUser("alice", "", "", "127.0.0.1", "Alice");
        ASSERT_NE(id, -1);
        alice = static_cast<uint64_t>(id);
    }
    // The fixture's manager replaced by a QuickGuiManager on the same port.
    QuickGuiManager* UseQuickGui()
    {
        manager.reset();
        auto quick = std::make_unique<QuickGuiManager>(table.get(), "KQ test", static_cast<uint16_t>(sipPort), -1, -1,
                                                       false, true);
        QuickGuiManager* made = quick.get();
        manager = std::move(quick);
        EXPECT_NO_FATAL_FAILURE(ConfigureManager());
        EXPECT_NO_FATAL_FAILURE(AddAlice());
        return made;
    }

    std::string Target() const { return "127.0.0.1:" + std::to_string(sipPort); }
    // The call entries in the order they arrived.
    std::vector<int> Order()
    {
        std::vector<int> order;
        for (const RecordedEvent& e : Events())
            if (kCallEntries.count(e.entry))
                order.push_back(e.entry);
        return order;
    }
    // The call of the n-th incoming-call entry (7 or 23), by its handle.
    uint64_t IncomingHandle(size_t index = 0)
    {
        size_t seen = 0;
        for (const RecordedEvent& e : Events()) {
            if (e.entry != kIncomingCall && e.entry != kIncomingUnknown)
                continue;
            if (seen++ == index)
                return std::stoull(e.args[e.entry == kIncomingCall ? 1 : 0]);
        }
        return 0;
    }
    bool WaitGone(uint64_t handle) { return WaitFor([&] { return CallGone(handle); }, 10000ms); }
    bool NoPortTaken()
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        for (int slot = 0; slot < VlmAudio::RtpPortManager::kDefaultSlotCount; ++slot)
            if (manager->RtpPorts().IsTaken(static_cast<uint16_t>(manager->GetRtpBasePort() + 2 * slot)))
                return false;
        return true;
    }
    size_t AccountCount()
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        return manager->Users().size();
    }
    // Calls whose account is a temporary one.
    size_t StrangerCalls()
    {
        std::lock_guard<std::recursive_mutex> calls(manager->CallsMutex());
        std::lock_guard<std::recursive_mutex> users(manager->UsersMutex());
        size_t count = 0;
        for (const auto& [handle, call] : manager->Calls()) {
            const SipUser* user = manager->FindUser(call->GetUserId());
            count += user && !user->GetMatchingFlag();
        }
        return count;
    }
    // "Call-ID;to-tag=ours;from-tag=theirs" of the call's dialog (RFC 3891).
    std::string ReplacesOf(uint64_t handle)
    {
        return WithCall(handle, [](SipCall* call) {
            const sipusage::DialogId id = call->GetInviteSession()->getDialogId();
            return id.callId + ";to-tag=" + id.localTag + ";from-tag=" + id.remoteTag;
        });
    }
    std::string InjectionFile(const std::vector<std::string>& rows)
    {
        const std::string path = dir.File("calls-" + std::to_string(++files) + ".csv");
        std::ofstream file(path);
        file << "SEQUENTIAL\n";
        for (const std::string& row : rows)
            file << row << "\n";
        return path;
    }
    std::vector<int16_t> RecordReceived(uint64_t handle, std::chrono::milliseconds duration)
    {
        const std::string path = dir.File("received-" + std::to_string(handle) + ".wav");
        EXPECT_EQ(manager->CallOpenRecording(handle, path.c_str(), 2), 0);
        EXPECT_EQ(manager->CallStartRecording(handle), 0);
        std::this_thread::sleep_for(duration);
        EXPECT_EQ(manager->CallStopRecording(handle), 0);
        EXPECT_EQ(manager->CallCloseRecording(handle), 0);
        return ReadWav(path);
    }

    int files = 0;
    uint64_t alice = 0;
};

TEST_F(SipIncomingCall, BaresipCallsTheGuiRingsAndAnswersAndAudioFlowsBothWays)
{
    const uint16_t ourRtp = manager->GetRtpBasePort();
    TsharkCapture capture(dir.File("incoming.pcap"));
    ASSERT_TRUE(capture.Start("udp and (port " + std::to_string(sipPort) + " or port " + std::to_string(ourRtp) + ")"));
    SendTone(440);
    BaresipPeer bob;
    BaresipPeer::Options options;
    options.sineHz = 1000;
    options.commands = {"/dial sip:alice@" + Target()};
    ASSERT_TRUE(bob.Start(FreeUdpPort(), options));

    ASSERT_TRUE(WaitEntry(kIncomingCall)) << bob.Output();
    const RecordedEvent incoming = Events(kIncomingCall).front();
    const uint64_t handle = IncomingHandle();
    // Account, call, remote party, remote user, remote URI, called user, answer-after.
    EXPECT_EQ(incoming.args, (std::vector<std::string>{std::to_string(alice), std::to_string(handle), "bob", "bob",
                                                       "bob@127.0.0.1", "alice", "-1"}));
    EXPECT_EQ(WithCall(handle, [](SipCall* call) { return call->GetAudioPort(); }), ourRtp);
    EXPECT_EQ(manager->GetCallState(handle), CALL_INCOMING);

    ASSERT_EQ(manager->CallRinging(handle), 0);
    EXPECT_EQ(manager->GetCallState(handle), CALL_ALERTING);
    ASSERT_TRUE(bob.WaitForOutput("180 Ringing", 10s)) << bob.Output();
    ASSERT_EQ(manager->CallAccept(handle), 0);
    ASSERT_TRUE(WaitEntry(kCallConnected)) << bob.Output();
    EXPECT_EQ(Events(kCallConnected).front().args, (std::vector<std::string>{std::to_string(handle), "0"}))
        << "the ACK confirmed our answer";
    EXPECT_EQ(Order(), (std::vector<int>{kIncomingCall, kCodecChanged, kCallConnected}));
    EXPECT_EQ(manager->GetCallCodec(handle), CODEC_PCMU);
    const uint16_t peerRtp = WithCall(handle, [](SipCall* call) { return call->RemoteAudio().GetPort(); });

    const std::vector<int16_t> received = RecordReceived(handle, 4000ms);
    ASSERT_EQ(manager->CallHangup(handle), 0);
    EXPECT_TRUE(CallGone(handle));
    EXPECT_TRUE(NoPortTaken());
    capture.Stop();
    ASSERT_GT(received.size(), 16000u);
    const std::vector<int16_t> tail(received.end() - 16000, received.end());
    EXPECT_NEAR(DominantFrequency(tail.data(), tail.size(), 8000), 1000.0, 10.0) << "baresip's tone";

    // On the wire: our 180 before our 200, which carries the answer; RTP both ways.
    std::vector<std::string> answers;
    for (const std::string& line :
         capture.Decode({"-d", "udp.port==" + std::to_string(sipPort) + ",sip", "-Y", "sip.Status-Code", "-T",
                         "fields", "-E", "separator=|", "-e", "udp.srcport", "-e", "sip.Status-Code", "-e",
                         "sip.CSeq.method", "-e", "sdp.media.port"})) {
        const std::vector<std::string> f = TsharkCapture::Fields(line, '|');
        if (f.size() >= 3 && std::stoi(f[0]) == sipPort && f[2] == "INVITE" && f[1] != "100")
            answers.push_back(f[1] + (f.size() > 3 && !f[3].empty() ? " sdp " + f[3] : ""));
    }
    ASSERT_GE(answers.size(), 2u);
    EXPECT_EQ(answers[0], "180");
    EXPECT_EQ(answers[1], "200 sdp " + std::to_string(ourRtp));
    size_t sent = 0, got = 0;
    for (const std::string& line : capture.Decode({"-d", "udp.port==" + std::to_string(ourRtp) + ",rtp", "-Y", "rtp",
                                                   "-T", "fields", "-E", "separator=|", "-e", "udp.srcport", "-e",
                                                   "udp.dstport", "-e", "rtp.p_type"})) {
        const std::vector<std::string> f = TsharkCapture::Fields(line, '|');
        ASSERT_EQ(f.size(), 3u) << line;
        EXPECT_EQ(f[2], "0") << line;
        sent += std::stoi(f[0]) == ourRtp && std::stoi(f[1]) == peerRtp;
        got += std::stoi(f[0]) == peerRtp && std::stoi(f[1]) == ourRtp;
    }
    EXPECT_GT(sent, 100u);
    EXPECT_GT(got, 100u);
}

TEST_F(SipIncomingCall, AnswerAfterUnknownUsersAndRejectionsFreeingThePortForTheNextCall)
{
    struct Case {
        const char* row;
        int entry;
        const char* answerAfter;
    };
    const Case cases[] = {
        {"alice;sip:alice@127.0.0.1;answer-after=5", kIncomingCall, "5"},
        {"alice;sip:alice@127.0.0.1;purpose=info", kIncomingCall, "-1"},
        {"alice;sip:alice@127.0.0.1;answer-after=soon", kIncomingCall, "-1"},
        {"alice;sip:alice@127.0.0.1;answer-after=0", kIncomingCall, "0"},
        // A stranger's wish to be answered at once does not reach the GUI.
        {"nobody;sip:nobody@127.0.0.1;answer-after=0", kIncomingUnknown, nullptr},
    };
    std::vector<std::string> rows;
    for (const Case& c : cases)
        rows.push_back(c.row);
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uac_invite_final.xml", sippPort, Target(), static_cast<int>(rows.size()),
                           {"-inf", InjectionFile(rows), "-l", "1"}));
    const std::string sippUri = "sipp@127.0.0.1:" + std::to_string(sippPort);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(WaitFor([&] { return IncomingHandle(i) != 0; }, 15000ms)) << c.row << sipp.Errors();
        const uint64_t handle = IncomingHandle(i);
        const std::vector<RecordedEvent> entries = Events(c.entry);
        ASSERT_FALSE(entries.empty()) << c.row;
        const RecordedEvent& e = entries.back();
        EXPECT_EQ(WithCall(handle, [](SipCall* call) { return call->GetAudioPort(); }), manager->GetRtpBasePort())
            << c.row << ": the port the last call freed";
        if (c.entry == kIncomingCall) {
            EXPECT_EQ(e.args, (std::vector<std::string>{std::to_string(alice), std::to_string(handle), "Sipp Caller",
                                                        "sipp", sippUri, "alice", c.answerAfter}));
        } else {
            EXPECT_EQ(e.args, (std::vector<std::string>{std::to_string(handle), "Sipp Caller", "sipp", sippUri,
                                                        "nobody"}));
            // The caller's own temporary account, while the call lasts.
            const uint64_t account = WithCall(handle, [](SipCall* call) { return call->GetUserId(); });
            std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
            const SipUser* user = manager->FindUser(account);
            ASSERT_NE(user, nullptr);
            EXPECT_FALSE(user->GetMatchingFlag());
            EXPECT_EQ(user->GetDisplayName(), "UNREAL");
            EXPECT_EQ(user->GetAor().Uri().Aor(), "nobody@127.0.0.1");
        }
        EXPECT_EQ(manager->CallReject(handle), 0);
        EXPECT_TRUE(CallGone(handle));
        EXPECT_TRUE(NoPortTaken()) << c.row;
        EXPECT_EQ(manager->CallReject(handle), -2) << "gone";
    }
    EXPECT_EQ(AccountCount(), 1u) << "the temporary account went with its call";
    // Every INVITE got 486 and nothing else: nobody was answered by a wish.
    ASSERT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
    EXPECT_EQ(sipp.CountMessages("SIP/2.0 486"), 5);
    EXPECT_EQ(sipp.CountMessages("SIP/2.0 180"), 0);
    EXPECT_EQ(sipp.CountMessages("SIP/2.0 200"), 0);
    EXPECT_TRUE(Events(kCallConnected).empty());
}

TEST_F(SipIncomingCall, AnAcceptWhoseMediaCannotStartEndsTheCallWith500)
{
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start("uac_invite_final.xml", FreeUdpPort(), Target(), 1,
                           {"-inf", InjectionFile({"alice;sip:alice@127.0.0.1;purpose=info"}), "-l", "1"}));
    ASSERT_TRUE(WaitEntry(kIncomingCall)) << sipp.Errors();
    const uint64_t handle = IncomingHandle();
    // While the GUI rings, another program takes the call's RTP port.
    const uint16_t port = WithCall(handle, [](SipCall* call) { return call->GetAudioPort(); });
    TestUdpSocket squatter(port);
    EXPECT_EQ(manager->CallAccept(handle), -2);
    ASSERT_TRUE(WaitEntry(kCallFailed));
    EXPECT_EQ(Events(kCallFailed).front().args, (std::vector<std::string>{std::to_string(handle), "41"}))
        << "the cause of 500";
    EXPECT_TRUE(Events(kCallConnected).empty());
    ASSERT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
    EXPECT_EQ(sipp.CountMessages("SIP/2.0 500"), 1) << sipp.Messages();
    EXPECT_EQ(sipp.CountMessages("SIP/2.0 200"), 0) << sipp.Messages();
    EXPECT_TRUE(WaitGone(handle));
    EXPECT_TRUE(NoPortTaken());
}

// The GUI answers each call inside its incoming-call callback, and its
// events are delivered right before the SIP thread reads each INVITE's offer
// (the quickest a GUI could be). Five calls in a row: every answer finds the
// offer read, returns 0 and sends 200 with our SDP, and every call connects.
TEST_F(SipIncomingCall, AnAnswerTheMomentTheCallIsAnnouncedFindsItsOfferRead)
{
    constexpr int kCalls = 5;
    QuickGuiManager* quick = UseQuickGui();
    ASSERT_NE(quick, nullptr);
    // One deliverer at a time: the SIP thread (before each offer) or this one.
    std::mutex delivering;
    auto deliver = [&] {
        std::lock_guard<std::mutex> lock(delivering);
        manager->GetEventQueue().DispatchEvents();
    };
    struct Answer {
        uint64_t call;
        long result;
        int codec;
    };
    std::vector<Answer> answers;  // under `delivering`
    g_recordIncoming = table->OnIncomingCall;
    table->OnIncomingCall = RecordAndAnswer;
    g_answerOnRing = [&](uint64_t call) {
        const long result = manager->CallAccept(call);
        answers.push_back({call, result, manager->GetCallCodec(call)});
    };
    // Set on the SIP thread, which reads it, once all it reaches is in place.
    manager->GetUsageManager()->runSync([&] { quick->beforeOffer = deliver; });

    SippPeer sipp;
    ASSERT_TRUE(sipp.Start("uac_call_bye.xml", FreeUdpPort(), Target(), kCalls, {"-s", "alice", "-l", "1"}));
    auto connected = [&] {
        deliver();
        return CallbackRecorder::Instance().EventsOf(kCallConnected).size() >= kCalls &&
               CallbackRecorder::Instance().EventsOf(kCallHangup).size() >= kCalls;
    };
    EXPECT_TRUE(WaitFor(connected, 30000ms));
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
    manager->GetUsageManager()->runSync([&] { quick->beforeOffer = nullptr; });

    std::lock_guard<std::mutex> lock(delivering);
    EXPECT_EQ(answers.size(), static_cast<size_t>(kCalls));
    for (const Answer& answer : answers) {
        EXPECT_EQ(answer.result, 0) << "call " << answer.call;
        EXPECT_EQ(answer.codec, CODEC_PCMU) << "call " << answer.call << ": accepted with the offer read";
        std::vector<int> order;
        for (const RecordedEvent& e : CallbackRecorder::Instance().Events())
            if (kCallEntries.count(e.entry) && !e.args.empty() &&
                e.args[e.entry == kIncomingCall ? 1 : 0] == std::to_string(answer.call))
                order.push_back(e.entry);
        EXPECT_EQ(order, (std::vector<int>{kIncomingCall, kCodecChanged, kCallConnected, kCallHangup}))
            << "call " << answer.call;
    }
    // Each INVITE was answered once with 200 and our SDP, never refused.
    EXPECT_EQ(sipp.CountMessages("SIP/2.0 500"), 0);
    EXPECT_EQ(sipp.CountCallsWith("SIP/2.0 200"), kCalls);
    EXPECT_EQ(sipp.CountMessages("INVITE sip:sipp@"), 0) << "no offer of ours in an INVITE of our own";
    EXPECT_GE(sipp.CountMessages("o=kqtest"), kCalls) << sipp.Messages();
    EXPECT_TRUE(NoPortTaken());
}

// 80 INVITEs from one address that nobody ever completes: 8 ring (without
// video ports), the rest hear 486 and the GUI nothing; a real caller through
// kamailio still rings; and the unanswered ones end after the ringing bound
// (on the manager's clock) as a caller's cancel would end them.
TEST_F(SipIncomingCall, InvitesNobodyCompletesNeitherLockThePhoneNorRingForever)
{
    REQUIRE_PROGRAMS("kamailio");
    std::atomic<double> clock{1.0e12};
    const ScopedTimerClock timerClock(*manager, [&clock] { return clock.load(); });
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    const std::string registrar = "127.0.0.1:" + std::to_string(kamailio.Port());
    const long carol = manager->AddUser("carol", "carolpw", "", registrar.c_str(), "Carol");
    ASSERT_NE(carol, -1);
    ASSERT_EQ(manager->RegisterUser(static_cast<uint64_t>(carol), true), 0);
    ASSERT_TRUE(WaitEntry(1)) << kamailio.Log();

    constexpr int kFlood = 80;
    constexpr int kRinging = static_cast<int>(SipCallManager::kMaxRingingCallsPerSource);
    SippPeer flood;
    ASSERT_TRUE(flood.Start("uac_ringing_flood.xml", FreeUdpPort(), Target(), kFlood,
                            // sipp's own bound covers the whole test: the real
                            // call and the ringing bound come before its end.
                            {"-s", "carol", "-r", "40", "-l", std::to_string(kFlood), "-timeout",
                             "120s"}));
    // Counted by call: a 486 whose ACK came late is sent again, and sipp traces each copy.
    ASSERT_TRUE(WaitFor([&] { return flood.CountCallsWith("SIP/2.0 486") == kFlood - kRinging; }, 30s))
        << flood.Errors();
    ASSERT_EQ(Events(kIncomingCall).size(), static_cast<size_t>(kRinging));
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        size_t ports = 0;
        for (int slot = 0; slot < VlmAudio::RtpPortManager::kDefaultSlotCount; ++slot)
            ports += manager->RtpPorts().IsTaken(static_cast<uint16_t>(manager->GetRtpBasePort() + 2 * slot));
        EXPECT_EQ(ports, static_cast<size_t>(kRinging)) << "no video port for an offer without video";
    }

    // A real caller, through the proxy, still rings.
    BaresipPeer bob;
    BaresipPeer::Options options;
    options.password = "bobpw";
    options.domain = registrar;
    options.commands = {"/dial sip:carol@" + registrar};
    ASSERT_TRUE(bob.Start(FreeUdpPort(), options));
    ASSERT_TRUE(WaitEntry(kIncomingCall, kRinging + 1)) << bob.Output() << kamailio.Log();
    const RecordedEvent real = Events(kIncomingCall).back();
    EXPECT_EQ(real.args[0], std::to_string(carol));
    EXPECT_EQ(real.args[3], "bob");
    EXPECT_EQ(manager->CallReject(IncomingHandle(kRinging)), 0);

    // Nobody answers the flood: past the bound each call ends with 480, and
    // the GUI hears of each end as of a cancelled call.
    EXPECT_TRUE(Events(kCallHangup).empty());
    clock = clock.load() + SipCallManager::kRingingTimeoutMs - 1;
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(Events(kCallHangup).empty()) << "still within the bound";
    clock = clock.load() + 1;
    ASSERT_TRUE(WaitEntry(kCallHangup, kRinging)) << flood.Errors();
    EXPECT_EQ(flood.Wait(20s), 0) << flood.Errors();
    EXPECT_EQ(flood.CountMessages("SIP/2.0 480"), kRinging);
    EXPECT_EQ(Events(kIncomingCall).size(), static_cast<size_t>(kRinging + 1)) << "the refused ones never rang";
    EXPECT_TRUE(WaitFor([&] { return NoPortTaken(); }, 10s));
}

TEST_F(SipIncomingCall, OnlyAnOfferWithVideoTakesAVideoPort)
{
    struct Case {
        const char* name;
        std::string media;
        bool videoPort;
    };
    const Case cases[] = {
        {"audio only", "m=audio 40000 RTP/AVP 0\r\n", false},
        {"audio and video", "m=audio 40000 RTP/AVP 0\r\nm=video 40002 RTP/AVP 34\r\n", true},
        {"video declined with port 0", "m=audio 40000 RTP/AVP 0\r\nm=video 0 RTP/AVP 34\r\n", false},
    };
    TestUdpSocket caller;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackRecorder::Instance().Clear();
        const std::string id = std::to_string(++n);
        const std::string sdp = "v=0\r\no=c 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + c.media;
        const std::string invite =
            "INVITE sip:alice@" + Target() + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(caller.Port()) +
            ";rport;branch=z9hG4bKvideo" + id + "\r\nMax-Forwards: 70\r\nTo: <sip:alice@" + Target() +
            ">\r\nFrom: <sip:c@127.0.0.1>;tag=v" + id + "\r\nCall-ID: video-" + id +
            "\r\nCSeq: 1 INVITE\r\nContact: <sip:c@127.0.0.1:" + std::to_string(caller.Port()) +
            ">\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
        ASSERT_TRUE(caller.SendTo(sipPort, invite));
        ASSERT_TRUE(WaitEntry(kIncomingCall));
        const uint64_t handle = IncomingHandle();
        EXPECT_EQ(WithCall(handle, [](SipCall* call) { return call->GetVideoPort() != 0; }), c.videoPort);
        EXPECT_EQ(manager->CallReject(handle), 0);
        EXPECT_TRUE(NoPortTaken());
    }
}

TEST_F(SipIncomingCall, InvitesThatCannotBecomeCallsAreRefusedNotIgnored)
{
    // No account can be made for a To that is no SIP address (500), and an
    // exhausted RTP pool leaves no port to answer on (480).
    const std::vector<uint16_t> taken = TakeEveryRtpPort(manager->RtpPorts(), manager->CallsMutex(), kRtpPortsPerTest);
    // What the engine made of each INVITE, should one go unanswered.
    LogCapture log;
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start("uac_invite_final.xml", FreeUdpPort(), Target(), 3,
                           {"-inf",
                            InjectionFile({"nobody;tel:+4930123456;purpose=info", "alice;sip:alice@127.0.0.1;purpose=info",
                                           "nobody;sip:nobody@127.0.0.1;purpose=info"}),
                            "-l", "1"}));
    ASSERT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages() << "engine's log:\n" << log.Text();
    const std::string trace = sipp.Messages();
    const size_t serverError = trace.find("SIP/2.0 500");
    const size_t unavailable = trace.find("SIP/2.0 480");
    ASSERT_NE(serverError, std::string::npos) << trace;
    ASSERT_NE(unavailable, std::string::npos) << trace;
    EXPECT_LT(serverError, unavailable);
    EXPECT_EQ(sipp.CountMessages("SIP/2.0 480"), 2);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(Events().empty()) << "the GUI hears of no call";
    EXPECT_EQ(AccountCount(), 1u) << "no temporary account stays behind";
    std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
    EXPECT_TRUE(manager->Calls().empty());
    for (uint16_t port : taken)
        manager->RtpPorts().Release(port);
}

TEST_F(SipIncomingCall, TheCallerHangsUpAConnectedCall)
{
    // The answer offers the public address the registrar saw, when asked to.
    ASSERT_EQ(manager->SetUserUseRportAddress(alice, true), 0);
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        manager->FindUser(alice)->SetReceivedAddress("198.51.100.7", 5062);
    }
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start("uac_call_bye.xml", FreeUdpPort(), Target(), 1, {"-s", "alice"}));
    ASSERT_TRUE(WaitEntry(kIncomingCall)) << sipp.Errors();
    const uint64_t handle = IncomingHandle();
    ASSERT_EQ(manager->CallAccept(handle), 0);
    ASSERT_TRUE(WaitEntry(kCallHangup)) << sipp.Errors();
    EXPECT_EQ(Order(), (std::vector<int>{kIncomingCall, kCodecChanged, kCallConnected, kCallHangup}));
    EXPECT_EQ(Events(kCallHangup).front().args, (std::vector<std::string>{std::to_string(handle), "16"}));
    EXPECT_TRUE(WaitGone(handle));
    EXPECT_TRUE(NoPortTaken());
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
    const std::string trace = sipp.Messages();
    const size_t answer = trace.find("SIP/2.0 200 OK");
    ASSERT_NE(answer, std::string::npos);
    EXPECT_NE(trace.find("c=IN IP4 198.51.100.7\r\n", answer), std::string::npos) << trace;
    EXPECT_NE(trace.find("m=audio " + std::to_string(manager->GetRtpBasePort()) + " RTP/AVP 0", answer),
              std::string::npos)
        << trace;
}

TEST_F(SipIncomingCall, TheCallerCancelsWhileTheCallRings)
{
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start("uac_cancel.xml", FreeUdpPort(), Target(), 1, {"-s", "alice"}));
    ASSERT_TRUE(WaitEntry(kIncomingCall)) << sipp.Errors();
    const uint64_t handle = IncomingHandle();
    ASSERT_EQ(manager->CallRinging(handle), 0);  // the caller cancels once it hears 180
    ASSERT_TRUE(WaitEntry(kCallHangup)) << sipp.Errors();
    EXPECT_EQ(Order(), (std::vector<int>{kIncomingCall, kCodecChanged, kCallHangup}));
    EXPECT_TRUE(WaitGone(handle));
    EXPECT_TRUE(NoPortTaken());
    EXPECT_EQ(manager->CallAccept(handle), -2) << "too late";
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
}

TEST_F(SipIncomingCall, AnAcceptAfterTheCallerGaveUpFailsWithTheCauseOfRequestTerminated)
{
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start("uac_cancel.xml", FreeUdpPort(), Target(), 1, {"-s", "alice"}));
    ASSERT_TRUE(WaitEntry(kIncomingCall)) << sipp.Errors();
    const uint64_t handle = IncomingHandle();
    std::shared_ptr<sipusage::InviteSession> session =
        WithCall(handle, [](SipCall* call) { return call->GetInviteSession().lock(); });
    ASSERT_NE(session, nullptr);
    {
        // The GUI answers while the CANCEL is being handled: the session has
        // ended, its end has not reached the call yet.
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        ASSERT_EQ(manager->CallRinging(handle), 0);
        ASSERT_TRUE(WaitFor([&] { return session->isTerminated(); }, 10000ms)) << sipp.Errors();
        EXPECT_EQ(manager->CallAccept(handle), -2);
    }
    ASSERT_TRUE(WaitEntry(kCallFailed));
    EXPECT_EQ(Events(kCallFailed).front().args, (std::vector<std::string>{std::to_string(handle), "127"}));
    EXPECT_TRUE(WaitGone(handle));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Order(), (std::vector<int>{kIncomingCall, kCodecChanged, kCallFailed}));
    EXPECT_TRUE(NoPortTaken());
    // The caller saw its INVITE end with 487, never a 200.
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
}

TEST_F(SipIncomingCall, AnInviteWithoutOfferIsAnsweredWithOursAndConnectsOnTheAck)
{
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start("uac_late_offer.xml", FreeUdpPort(), Target(), 1, {"-s", "alice"}));
    ASSERT_TRUE(WaitEntry(kIncomingCall)) << sipp.Errors();
    const uint64_t handle = IncomingHandle();
    EXPECT_NE(manager->CallAccept(handle), 0) << "the call connects only when the ACK answers";
    EXPECT_EQ(manager->GetCallState(handle), CALL_AWAITING_OFFER);
    ASSERT_TRUE(WaitEntry(kCallConnected)) << sipp.Errors();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Order(), (std::vector<int>{kIncomingCall, kCodecChanged, kCallConnected}));
    EXPECT_EQ(Events(kCodecChanged).front().args[1], std::to_string(CODEC_PCMU));
    EXPECT_EQ(manager->GetCallState(handle), CALL_CONNECTED);
    EXPECT_EQ(WithCall(handle, [](SipCall* call) { return call->RemoteAudio().GetPort(); }), 40000);
    ASSERT_EQ(manager->CallHangup(handle), 0);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
}

TEST_F(SipIncomingCall, AnOfferTheAckLeavesUnansweredEndsTheCall)
{
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start("uac_late_offer_no_answer.xml", FreeUdpPort(), Target(), 1, {"-s", "alice"}));
    ASSERT_TRUE(WaitEntry(kIncomingCall)) << sipp.Errors();
    const uint64_t handle = IncomingHandle();
    EXPECT_NE(manager->CallAccept(handle), 0);
    // Nothing could flow: the call fails as not acceptable (488) and ends with BYE.
    ASSERT_TRUE(WaitEntry(kCallFailed)) << sipp.Errors();
    EXPECT_EQ(Events(kCallFailed).front().args, (std::vector<std::string>{std::to_string(handle), "58"}));
    EXPECT_TRUE(WaitGone(handle));
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
    EXPECT_EQ(Order(), (std::vector<int>{kIncomingCall, kCallFailed}));
    EXPECT_TRUE(NoPortTaken());
}

TEST_F(SipIncomingCall, TwoCallsToOneStrangerShareItsTemporaryAccount)
{
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start("uac_invite_final.xml", FreeUdpPort(), Target(), 2,
                           {"-inf",
                            InjectionFile({"nobody;sip:nobody@127.0.0.1;answer-after=0",
                                           "nobody;sip:nobody@127.0.0.1;answer-after=0"}),
                            "-l", "2"}));
    // The second INVITE finds the first one's account: still a stranger,
    // with no account id and no answer-after for the GUI.
    ASSERT_TRUE(WaitEntry(kIncomingUnknown, 2)) << sipp.Errors();
    EXPECT_TRUE(Events(kIncomingCall).empty());
    const uint64_t first = IncomingHandle(0), second = IncomingHandle(1);
    const uint64_t account = WithCall(first, [](SipCall* call) { return call->GetUserId(); });
    EXPECT_EQ(WithCall(second, [](SipCall* call) { return call->GetUserId(); }), account);
    EXPECT_EQ(AccountCount(), 2u);
    EXPECT_EQ(manager->CallReject(first), 0);
    EXPECT_EQ(AccountCount(), 2u) << "one of its calls still rings";
    EXPECT_EQ(manager->CallReject(second), 0);
    EXPECT_EQ(AccountCount(), 1u);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors();
}

TEST_F(SipIncomingCall, OutgoingCallsEndAsTheirPeersSay)
{
    struct Case {
        const char* scenario;
        std::vector<int> order;  // after CallCreate
        bool hangUpWhenRinging;
    };
    const Case cases[] = {
        // The peer is busy: the cause of 486 (17), the call and its port are gone.
        {"uas_busy.xml", {kCallCreated, kCallRejected}, false},
        // The peer hangs up after answering.
        {"uas_answer_then_bye.xml", {kCallCreated, kCodecChanged, kCallConnected, kCallHangup}, false},
        // Early media, then the answer, without a second ringing entry.
        {"uas_early_media_answer.xml", {kCallCreated, kCallRinging, kCodecChanged, kEarlyMedia, kCallConnected},
         false},
        // The GUI hangs up while it rings: CANCEL, and no entry for what the GUI did.
        {"uas_cancel.xml", {kCallCreated, kCallRinging}, true},
    };
    for (const Case& c : cases) {
        CallbackRecorder::Instance().Clear();
        SippPeer sipp;
        const int sippPort = FreeUdpPort();
        std::vector<std::string> extra;
        if (c.order.back() == kCallConnected)
            extra = {"-set", "rtp", std::to_string(FreeUdpPortBlock(2))};
        ASSERT_TRUE(sipp.Start(c.scenario, sippPort, "", 1, extra));
        uint64_t handle = 0;
        ASSERT_EQ(manager->CallCreate(alice, ("sip:bob@127.0.0.1:" + std::to_string(sippPort)).c_str(), &handle), 0);
        const int last = c.order.back();
        ASSERT_TRUE(WaitEntry(last)) << c.scenario << sipp.Errors();
        if (c.hangUpWhenRinging)
            EXPECT_EQ(manager->CallHangup(handle), 0);
        if (last == kCallConnected) {
            EXPECT_EQ(manager->GetCallState(handle), CALL_CONNECTED);
            EXPECT_EQ(manager->CallHangup(handle), 0);
        }
        EXPECT_TRUE(WaitGone(handle)) << c.scenario;
        EXPECT_EQ(sipp.Wait(20s), 0) << c.scenario << sipp.Errors();
        EXPECT_EQ(Order(), c.order) << c.scenario;
        if (last == kCallRejected)
            EXPECT_EQ(Events(kCallRejected).front().args[1], "17");
        if (last == kCallHangup)
            EXPECT_EQ(Events(kCallHangup).front().args[1], "16");
        EXPECT_TRUE(NoPortTaken()) << c.scenario;
    }
}

TEST_F(SipIncomingCall, ReplacesTakesOverACallOnlyForItsPeer)
{
    // Our call to sipp #1, answered.
    SippPeer peer;
    const int peerPort = FreeUdpPort();
    ASSERT_TRUE(peer.Start("uas_wait_bye.xml", peerPort));
    const std::string peerUri = "sip:200@127.0.0.1:" + std::to_string(peerPort);
    uint64_t first = 0;
    ASSERT_EQ(manager->CallCreate(alice, peerUri.c_str(), &first), 0);
    ASSERT_TRUE(WaitEntry(kCallConnected)) << peer.Errors();
    const uint16_t port = WithCall(first, [](SipCall* call) { return call->GetAudioPort(); });

    auto replacer = [&](SippPeer& sipp, const std::string& from, const std::string& replaces,
                        const std::string& extra) {
        return sipp.Start("uac_replaces.xml", FreeUdpPort(), Target(), 1,
                          {"-s", "alice", "-set", "from", from, "-set", "replaces", replaces, "-set", "extra", extra});
    };
    // A stranger who names the dialog gets a call of its own, no takeover.
    SippPeer stranger;
    ASSERT_TRUE(replacer(stranger, "sip:mallory@127.0.0.1:5999", ReplacesOf(first), "X-Purpose: takeover"));
    ASSERT_TRUE(WaitEntry(kIncomingCall)) << stranger.Errors();
    EXPECT_EQ(manager->CallReject(IncomingHandle()), 0);
    EXPECT_EQ(stranger.Wait(20s), 0) << stranger.Errors();
    EXPECT_EQ(manager->GetCallState(first), CALL_CONNECTED);

    // The peer itself (picking the call up elsewhere) takes it over: same
    // port, the old dialog ends with BYE.
    SippPeer pickup;
    ASSERT_TRUE(replacer(pickup, peerUri, ReplacesOf(first), "X-Purpose: pickup"));
    ASSERT_TRUE(WaitEntry(kCallReplaced)) << pickup.Errors();
    RecordedEvent replaced = Events(kCallReplaced).front();
    const uint64_t second = std::stoull(replaced.args[2]);
    EXPECT_EQ(replaced.args, (std::vector<std::string>{"0", std::to_string(first), std::to_string(second), "200",
                                                       "200", "200@127.0.0.1:" + std::to_string(peerPort)}));
    EXPECT_EQ(peer.Wait(20s), 0) << peer.Errors();
    EXPECT_TRUE(WaitGone(first));
    EXPECT_EQ(manager->GetCallState(second), CALL_CONNECTED);
    EXPECT_EQ(WithCall(second, [](SipCall* call) { return call->GetAudioPort(); }), port);

    // Referred-By naming the peer proves nothing (anybody can write it): a
    // call of its own again.
    SippPeer claimant;
    ASSERT_TRUE(replacer(claimant, "sip:carol@127.0.0.1:5998", ReplacesOf(second), "Referred-By: <" + peerUri + ">"));
    ASSERT_TRUE(WaitEntry(kIncomingCall, 2)) << claimant.Errors();
    EXPECT_EQ(manager->CallReject(IncomingHandle(1)), 0);
    EXPECT_EQ(claimant.Wait(20s), 0) << claimant.Errors();
    EXPECT_EQ(manager->GetCallState(second), CALL_CONNECTED);
    EXPECT_EQ(Events(kCallReplaced).size(), 1u);

    // A transfer target this phone referred takes over.
    WithCall(second, [](SipCall* call) {
        sipusage::NameAddr target;
        sipusage::NameAddr::Parse("<sip:carol@127.0.0.1:5998>", target);
        call->SetBlindTransfer("carol", target);
        return 0;
    });
    SippPeer transferee;
    ASSERT_TRUE(replacer(transferee, "sip:carol@127.0.0.1:5998", ReplacesOf(second), "X-Purpose: transfer"));
    ASSERT_TRUE(WaitEntry(kCallReplaced, 2)) << transferee.Errors();
    replaced = Events(kCallReplaced).back();
    const uint64_t third = std::stoull(replaced.args[2]);
    EXPECT_EQ(replaced.args[1], std::to_string(second));
    EXPECT_EQ(pickup.Wait(20s), 0) << pickup.Errors();
    EXPECT_TRUE(WaitGone(second));
    EXPECT_EQ(WithCall(third, [](SipCall* call) { return call->GetAudioPort(); }), port);
    ASSERT_EQ(manager->CallHangup(third), 0);
    EXPECT_EQ(transferee.Wait(20s), 0) << transferee.Errors();
    // The GUI learnt every end: the strangers' calls by their own rejection,
    // the replaced ones by the takeover.
    EXPECT_TRUE(Events(kCallHangup).empty());
    EXPECT_EQ(Events(kIncomingCall).size(), 2u);
    EXPECT_TRUE(NoPortTaken());
}

TEST_F(SipIncomingCall, AFloodOfStrangersLeavesPortsAndARealCallGetsThrough)
{
    SippPeer flood;
    constexpr int kFlood = 200;
    ASSERT_TRUE(flood.Start("uac_flood_unknown.xml", FreeUdpPort(), Target(), kFlood, {"-r", "100", "-l", "300"}));
    size_t most = 0;
    auto watch = [&] {
        most = std::max(most, StrangerCalls());
        Events();
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            watch();
            return StrangerCalls() == SipCallManager::kMaxUnknownUserCalls;
        },
        15000ms))
        << flood.Errors();

    // A caller of our account still gets through while the strangers ring. The
    // flood may cost its ACK (the 2xx is then repeated and ACKed again), so the
    // caller waits for our hang-up rather than ending a call not yet confirmed here.
    SippPeer caller;
    ASSERT_TRUE(caller.Start("uac_call_callee_hangs_up.xml", FreeUdpPort(), Target(), 1, {"-s", "alice"}));
    ASSERT_TRUE(WaitFor(
        [&] {
            watch();
            return !Events(kIncomingCall).empty();
        },
        15000ms))
        << caller.Errors();
    const uint64_t handle = std::stoull(Events(kIncomingCall).front().args[1]);
    // However loaded the SIP thread, a call is announced only with its offer read.
    EXPECT_EQ(manager->GetCallCodec(handle), CODEC_PCMU);
    ASSERT_EQ(manager->CallAccept(handle), 0);
    ASSERT_TRUE(WaitEntry(kCallConnected, 1, 30000ms)) << caller.Errors() << caller.Messages();
    ASSERT_EQ(manager->CallHangup(handle), 0);
    EXPECT_EQ(caller.Wait(40s), 0) << caller.Errors() << caller.Messages();

    ASSERT_TRUE(WaitFor(
        [&] {
            watch();
            return StrangerCalls() == 0 && flood.CountCallsWith("SIP/2.0 487") + flood.CountCallsWith("SIP/2.0 480") >= kFlood;
        },
        40000ms));
    EXPECT_EQ(flood.Wait(20s), 0) << flood.Errors();
    EXPECT_EQ(most, SipCallManager::kMaxUnknownUserCalls);
    const int rang = static_cast<int>(Events(kIncomingUnknown).size());
    EXPECT_GE(rang, static_cast<int>(SipCallManager::kMaxUnknownUserCalls));
    EXPECT_EQ(flood.CountCallsWith("SIP/2.0 480") + rang, kFlood) << "every stranger was answered once";
    EXPECT_EQ(AccountCount(), 1u) << "every temporary account went with its call";
    EXPECT_TRUE(NoPortTaken());
}

// Garbage at 10,000 datagrams a second for a minute: OPTIONS is answered
// all along (a client's retransmissions included, as RFC 3261 17.1.2 has
// them), and a call from baresip connects right after.
TEST_F(SipIncomingCall, AFloodOfGarbageLeavesOptionsAnsweredAndACallConnects)
{
    constexpr int kPerSecond = 10000;
    constexpr auto kFlood = 60s;
    std::atomic<bool> flooding{true};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        // A thousand datagrams made once and sent round and round: random
        // octets of any length, and some that look like SIP until they stop
        // making sense.
        std::mt19937 random(4475);
        std::uniform_int_distribution<int> length(1, 1400);
        std::uniform_int_distribution<int> byte(0, 255);
        std::vector<std::string> pool(1000);
        for (size_t i = 0; i < pool.size(); ++i) {
            std::string datagram(static_cast<size_t>(length(random)), '\0');
            for (char& c : datagram)
                c = static_cast<char>(byte(random));
            pool[i] = i % 10 == 0 ? "OPTIONS sip:alice@" + Target() + " SIP/2.0\r\nVia: SIP/2.0/UDP " + kFloodSourceAddress + ":9" + datagram
                                  : datagram;
        }
        TestUdpSocket source(0, kFloodSourceAddress);
        const auto start = std::chrono::steady_clock::now();
        long batch = 0;
        while (std::chrono::steady_clock::now() - start < kFlood) {
            // 100 datagrams every 10 ms; a loaded machine sends fewer, never more.
            for (int i = 0; i < kPerSecond / 100; ++i)
                source.SendTo(sipPort, pool[static_cast<size_t>(sent++) % pool.size()]);
            std::this_thread::sleep_until(start + ++batch * 10ms);
        }
        flooding = false;
    });

    TestUdpSocket prober;
    int probes = 0;
    int answered = 0;
    while (flooding.load()) {
        const std::string id = "during-flood-" + std::to_string(++probes);
        const std::string options = "OPTIONS sip:alice@" + Target() + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                                    std::to_string(prober.Port()) + ";rport;branch=z9hG4bK" + id +
                                    "\r\nMax-Forwards: 70\r\nTo: <sip:alice@127.0.0.1>\r\n"
                                    "From: <sip:prober@127.0.0.1>;tag=f\r\nCall-ID: " + id +
                                    "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
        bool ok = false;
        // As a client's transaction does: sent again after 500 ms, doubling up to
        // 4 s (timers E and T2), until 32 s have passed (timer F). A full socket
        // buffer on a loaded machine drops a copy; an engine that stops answering
        // lets every copy go unanswered.
        const auto giveUp = std::chrono::steady_clock::now() + 32s;
        for (auto wait = 500ms; !ok && std::chrono::steady_clock::now() < giveUp; wait = std::min(2 * wait, 4000ms)) {
            prober.SendTo(sipPort, options);
            const auto deadline = std::min(std::chrono::steady_clock::now() + wait, giveUp);
            while (!ok && std::chrono::steady_clock::now() < deadline)
                if (std::optional<std::string> answer = prober.Receive(100ms))
                    ok = answer->find("Call-ID: " + id + "\r\n") != std::string::npos &&
                         answer->rfind("SIP/2.0 200", 0) == 0;
        }
        answered += ok;
        std::this_thread::sleep_for(500ms);
    }
    flood.join();
    EXPECT_GE(probes, 10);
    EXPECT_EQ(answered, probes) << "OPTIONS went unanswered during the flood of " << sent.load() << " datagrams";

    BaresipPeer bob;
    BaresipPeer::Options options;
    options.commands = {"/dial sip:alice@" + Target()};
    ASSERT_TRUE(bob.Start(FreeUdpPort(), options));
    ASSERT_TRUE(WaitEntry(kIncomingCall)) << bob.Output();
    const uint64_t handle = IncomingHandle();
    ASSERT_EQ(manager->CallAccept(handle), 0);
    ASSERT_TRUE(WaitEntry(kCallConnected)) << bob.Output();
    ASSERT_EQ(manager->CallHangup(handle), 0);
}

}  // namespace
