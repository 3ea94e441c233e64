// IAX2 calls through the engine table against our call peer in a process of its own: placing, receiving, refusing, ending, DTMF, hold, transfer, encryption.
#include "source/iax/iax_engine_fixture.h"

#include <algorithm>

using namespace iaxtest;

namespace {

// Each test drives the engine through the `api` table and the peer process through text commands,
// then compares what both sides saw: the peer's transcript, the recorded callback events and the
// engine's own call objects. Events are known by entry number and carry handles as text, which H()
// and Handle() convert. Transcript and recorder keep what came earlier in a test, so the helpers
// count the old lines or events before they act and wait for a newer one.
class IaxCalls : public IaxEngineFixture {
protected:
    // The number of voice frames the peer received on its call `callno`.
    long PeerReceived(const std::string& callno)
    {
        // Counting the earlier STATS lines lets the wait below pass over them, so the figure comes
        // from this request. The space after the number keeps call 1 from matching call 12.
        const size_t before = peer.Count({"STATS callno=" + callno + " "});
        peer.Send("stats " + callno);
        // The leading "0" keeps std::stol from throwing when the field is empty, as after a wait
        // that ran out; the result is then 0. A field of 57 becomes "057" and still reads as 57.
        return std::stol("0" + LinePeer::Field(peer.WaitFor({"STATS callno=" + callno + " "}, 10s, before), "rx"));
    }
    // Waits until the peer has received more than `frames` voice frames on `callno` from now on.
    bool PeerHears(const std::string& callno, long frames = 10)
    {
        // Only growth from this point counts. With 40 frames received so far and `frames` at 10,
        // the peer has to report at least 51.
        const long start = PeerReceived(callno);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Each round asks the peer afresh. The deadline is looked at between rounds only, and
            // a round can itself wait for its STATS line.
            if (PeerReceived(callno) > start + frames)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Unlike PeerHears, this looks at the stream's running count and not at growth from now on, so
    // frames taken before the call of this helper count too.
    bool EngineHears(EngineHandle call, uint64_t frames = 10)
    {
        // `hears` starts as false in each round, so a call without a voice stream, or a callback
        // that does not run, means another round until the pump gives up.
        return PumpUntil([&] {
            bool hears = false;
            Engine().iax->WithCall(call, [&](IaxCall& c) {
                hears = c.GetVoiceStream() && c.GetVoiceStream()->FramesReceived() > frames;
            });
            return hears;
        });
    }
    // An outgoing call to `number` that the peer accepts, rings and answers.
    EngineHandle ConnectedCall(EngineHandle account, const std::string& number, std::string* callno = nullptr)
    {
        // EXPECT is used because ASSERT works only in functions that return void. After a failure
        // the caller still gets a handle, which is 0 if none was set.
        EngineHandle call = 0;
        EXPECT_EQ(api.CallCreate(account, number.c_str(), &call), 0);
        EXPECT_FALSE(WaitEvent(8, {H(call)}).empty()) << peer.Transcript();
        // The peer's call number is looked up by the number dialled, so calls placed in one test
        // need different numbers. The trailing space keeps "50" from matching "501".
        if (callno)
            *callno = peer.CallnoOf({"NEW", "called=" + number + " "});
        return call;
    }
    // A call from the peer to `number` (mu-law, or `format` and `capability`);
    // the engine's call handle from the event `entry` (7, or 23 for an unknown number).
    std::string IncomingCall(const std::string& number, int entry = 7, std::string* callno = nullptr,
                             const std::string& codecs = "4 6")
    {
        // Both counts are taken before the command goes out. A test that receives several calls
        // would otherwise get the event or the CALLING line of an earlier one.
        const size_t before = CallbackRecorder::Instance().EventsOf(entry).size();
        const size_t calling = peer.Count({"CALLING"});
        peer.Send("call " + ToEngine(number) + " " + codecs + " Bob 555");
        // The peer's own number for the call comes from its CALLING line. It differs from the
        // engine's handle and is what later peer commands such as "voice" and "dtmf" need.
        const std::string placed = LinePeer::Field(peer.WaitFor({"CALLING"}, 10s, calling), "callno");
        if (callno)
            *callno = placed;
        const std::vector<std::string> incoming = WaitEvent(entry, {}, 10s, before);
        if (incoming.empty())
            return {};
        // Entry 7 lists the account first and the call second, while entry 23 begins with the
        // call.
        return incoming[entry == 7 ? 1 : 0];
    }
    // std::stoull throws on empty text, so the empty result of a failed IncomingCall becomes
    // handle 0 instead.
    static EngineHandle Handle(const std::string& text) { return text.empty() ? 0 : std::stoull(text); }
    bool NoEventsFor(const std::string& call) const { return EntriesFor({call}).empty(); }
};

TEST_F(IaxCalls, AnOutgoingCallIsCreatedRingsAndConnectsWithVoiceBothWays)
{
    // The capture has to run before the call is placed, because the NEW is decoded at the end of
    // the test.
    Capture();
    const EngineHandle account = AddAlice();
    EngineHandle call = 0;
    ASSERT_EQ(api.CallCreate(account, "200", &call), 0);
    const std::string offer = peer.WaitFor({"NEW", "called=200"});
    ASSERT_FALSE(offer.empty()) << peer.Transcript();
    EXPECT_EQ(LinePeer::Field(offer, "user"), "alice");
    EXPECT_EQ(LinePeer::Field(offer, "calling"), "100");
    EXPECT_EQ(LinePeer::Field(offer, "name"), "Alice");
    EXPECT_EQ(LinePeer::Field(offer, "format"), "4");
    EXPECT_EQ(LinePeer::Field(offer, "encryption"), "0");
    EXPECT_EQ(LinePeer::Field(offer, "password"), "no");

    // The second argument is 1 for this outgoing call; the answered incoming call in the next but
    // one test reports 0.
    const std::vector<std::string> connected = WaitEvent(8, {H(call)});
    ASSERT_EQ(connected.size(), 2u);
    EXPECT_EQ(connected[1], "1");
    // The whole list is compared, so order counts and an extra event fails the test too, such as
    // the early media event 9.
    EXPECT_EQ(EntriesFor({H(call)}), (std::vector<int>{6, 10, 11, 8}));
    EXPECT_EQ(CallbackRecorder::Instance().EventsOf(6)[0].args,
              (std::vector<std::string>{H(account), H(call), "200"}));
    EXPECT_EQ(CallbackRecorder::Instance().EventsOf(10)[0].args, (std::vector<std::string>{H(call), "0"}));

    EXPECT_TRUE(PeerHears(LinePeer::Field(offer, "callno"))) << "the engine sends voice";
    EXPECT_TRUE(EngineHears(call)) << "the engine takes the peer's voice";
    EXPECT_EQ(api.CallHangup(call), 0);
    // Waiting for the peer to log the hang-up keeps the capture open until the call is over on the
    // wire.
    ASSERT_FALSE(peer.WaitFor({"EV HANGUP"}).empty());
    capture->Stop();

    // tshark saw voice both ways: mini frames from the engine's port and to it.
    std::vector<std::string> minis = Decode({"-Y", "iax2.packet_type == 0", "-T", "fields", "-e", "udp.srcport"});
    // Frames whose source is the engine's port are counted here, and the remainder is taken as the
    // peer's.
    size_t fromEngine = 0;
    for (const std::string& port : minis)
        fromEngine += port == std::to_string(iaxPort);
    // At least 11 voice frames were seen each way above. The bound of 8 is lower because voice
    // also travels in full frames, which this filter leaves out.
    EXPECT_GE(fromEngine, 8u);
    EXPECT_GE(minis.size() - fromEngine, 8u);
    // The NEW carried the dial text's number and no password (a busy peer may
    // have made the engine send it again, marked as a retransmission).
    EXPECT_EQ(Decode({"-Y", "iax2.iax.subclass == 1 && iax2.retransmission == 0", "-T", "fields", "-e",
                      "iax2.iax.called_number"}),
              std::vector<std::string>{"200"});
}

TEST_F(IaxCalls, IncomingCallsFindTheirAccountOrGetAStandInAccount)
{
    Capture();
    const EngineHandle account = AddAlice();
    ASSERT_NE(account, CM_NO_HANDLE);

    // To a configured account: entry 7 with the account and the caller's texts.
    const std::string known = IncomingCall("alice");
    ASSERT_FALSE(known.empty()) << peer.Transcript();
    EXPECT_EQ(CallbackRecorder::Instance().EventsOf(7).back().args,
              (std::vector<std::string>{H(account), known, "Bob", "555", "", "alice", "-1"}));
    EXPECT_FALSE(WaitEvent(10, {known, "0"}).empty()) << "mu-law was chosen";
    EXPECT_FALSE(peer.WaitFor({"EV ACCEPT", "format=4"}).empty());
    EXPECT_EQ(Engine().iax->UserCount(), 1u);
    EXPECT_EQ(api.CallHangup(Handle(known)), 0);

    // To numbers no account has: entry 23 and a stand-in account named after
    // the number (or "anonymous"), which goes with its call.
    struct Case {
        const char* name;
        // When this is empty the slash is left out as well, so the dial text ends with the port.
        std::string number;     // after the dial text's slash
        std::string called;     // the called user reported
        std::string standIn;    // the stand-in account's user name
    };
    const std::vector<Case> cases = {
        {"an unknown number", "999", "999", "999"},
        {"no number at all", "", "", "anonymous"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second round must not be satisfied by the entry 23 event of the first.
        const size_t before = CallbackRecorder::Instance().EventsOf(23).size();
        peer.Send("call 127.0.0.1:" + std::to_string(iaxPort) + (c.number.empty() ? "" : "/" + c.number) +
                  " 4 6 Bob 555");
        const std::vector<std::string> unknown = WaitEvent(23, {}, 10s, before);
        ASSERT_EQ(unknown.size(), 5u) << peer.Transcript();
        // The first argument is the new call's handle, which cannot be known beforehand, so the
        // comparison starts at the second.
        EXPECT_EQ(std::vector<std::string>(unknown.begin() + 1, unknown.end()),
                  (std::vector<std::string>{"Bob", "555", "", c.called}));
        EXPECT_EQ(Engine().iax->UserCount(), 2u);
        std::string standIn;
        // The name is copied out inside the callback. If the callback did not run, `standIn` would
        // stay empty and match neither case.
        Engine().iax->WithCall(Handle(unknown[0]), [&](IaxCall& call) { standIn = call.GetUser()->GetUserName(); });
        EXPECT_EQ(standIn, c.standIn);
        EXPECT_EQ(api.CallHangup(Handle(unknown[0])), 0);
        EXPECT_EQ(Engine().iax->UserCount(), 1u) << "the stand-in account went with its call";
    }

    // An offer of G.723.1 alone is refused before any event, and leaves no account behind.
    PumpUntil([] { return false; }, 100ms);
    // A predicate that never holds turns PumpUntil into a plain wait. The one above lets late
    // events of the last hang-up arrive, so from here on the count can change only through the
    // refused offer.
    const size_t events = CallbackRecorder::Instance().Events().size();
    // Format and capability are both 1, so G.723.1 is the preferred codec and also the only one on
    // offer.
    peer.Send("call " + ToEngine("999") + " 1 1 Bob 555");
    const std::string refused = peer.WaitFor({"EV REJECT", "code=21"});
    ASSERT_FALSE(refused.empty()) << peer.Transcript();
    EXPECT_NE(refused.find("cause=No supported codec found"), std::string::npos) << refused;
    // An unwanted event gets 300 ms to show itself before the count is compared.
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(CallbackRecorder::Instance().Events().size(), events);
    EXPECT_EQ(Engine().iax->UserCount(), 1u);
    EXPECT_EQ(Engine().iax->CallCount(), 0u);
}

TEST_F(IaxCalls, RejectHangupDtmfAndHoldOnTheWire)
{
    Capture();
    AddAlice();
    // Refused after ringing: BUSY, then HANGUP "Busy here" with cause code 17.
    const std::string refused = IncomingCall("alice");
    ASSERT_FALSE(refused.empty()) << peer.Transcript();
    // Ringing is reported first, so the refusal is tested on a call that already alerts the
    // caller.
    EXPECT_EQ(api.CallRinging(Handle(refused)), 0);
    ASSERT_FALSE(peer.WaitFor({"EV RINGING"}).empty());
    EXPECT_EQ(api.CallReject(Handle(refused)), 0);
    ASSERT_FALSE(peer.WaitFor({"EV BUSY"}).empty()) << peer.Transcript();
    const std::string busy = peer.WaitFor({"EV HANGUP"});
    EXPECT_NE(busy.find("cause=Busy here code=17"), std::string::npos) << busy;
    const std::vector<std::string> lines = peer.Lines();
    // The transcript keeps arrival order, so comparing the first line of each kind proves that
    // BUSY came before HANGUP. A missing BUSY line would give end(), which is not less than
    // anything here.
    EXPECT_LT(std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("EV BUSY", 0) == 0; }),
              std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("EV HANGUP", 0) == 0; }));
    EXPECT_EQ(api.CallHangup(Handle(refused)), -2) << "gone";

    // Answered: the first voice frame reports the connection.
    std::string callno;
    const std::string answered = IncomingCall("alice", 7, &callno);
    ASSERT_FALSE(answered.empty());
    const EngineHandle call = Handle(answered);
    ASSERT_EQ(api.CallAccept(call), 0);
    ASSERT_FALSE(peer.WaitFor({"EV ANSWER", "callno=" + callno}).empty()) << peer.Transcript();
    // Answering alone does not report the connection, so the peer has to be told to send voice
    // before event 8 is awaited.
    ASSERT_TRUE(peer.Command("voice " + callno + " on"));
    EXPECT_EQ(WaitEvent(8, {answered}), (std::vector<std::string>{answered, "0"}));

    // DTMF both ways.
    EXPECT_EQ(api.CallSendDtmf(call, 16), -2);
    // Sending takes a key index: 11 is the # key, and the 16 tried just before lies outside the
    // range.
    EXPECT_EQ(api.CallSendDtmf(call, 11), 0);
    EXPECT_FALSE(peer.WaitFor({"EV DTMF", "digit=#"}).empty()) << peer.Transcript();
    EXPECT_EQ(WaitEvent(20, {answered}), (std::vector<std::string>{answered, "0"}));
    EXPECT_EQ(CallbackRecorder::Instance().EventsOf(20).size(), 1u) << "key 16 sent nothing";
    ASSERT_TRUE(peer.Command("dtmf " + callno + " #"));
    // Receiving reports the character code and not the key index, so # arrives as 35, its ASCII
    // value, although it was sent as key 11.
    EXPECT_EQ(WaitEvent(19, {answered}), (std::vector<std::string>{answered, "35"}));

    // Hold and resume.
    EXPECT_EQ(api.CallHold(call), 0);
    EXPECT_FALSE(peer.WaitFor({"EV QUELCH", "callno=" + callno}).empty()) << peer.Transcript();
    EXPECT_EQ(api.CallUnhold(call), 0);
    EXPECT_FALSE(peer.WaitFor({"EV UNQUELCH", "callno=" + callno}).empty()) << peer.Transcript();
    EXPECT_EQ(api.CallUnhold(call), -2) << "not held";

    // Hung up by the user: "User call hangup" without a cause code, and entry 15 with 16.
    EXPECT_EQ(api.CallHangup(call), 0);
    // The refused call left a HANGUP line as well, so the call number is needed to pick the right
    // one.
    const std::string hangup = peer.WaitFor({"EV HANGUP", "callno=" + callno});
    EXPECT_NE(hangup.find("cause=User call hangup code=0"), std::string::npos) << hangup;
    EXPECT_EQ(WaitEvent(15, {answered}), (std::vector<std::string>{answered, "16"}));
    capture->Stop();
    // tshark agrees: the user's hang-up carries no CAUSECODE element, the refusal's carries 17.
    EXPECT_EQ(Decode({"-Y", "iax2.iax.subclass == 5", "-T", "fields", "-E", "separator=|", "-e", "iax2.iax.cause",
                      "-e", "iax2.iax.causecode"}),
              (std::vector<std::string>{"Busy here|0x11", "User call hangup|"}));
}

TEST_F(IaxCalls, AHoldDuringEarlyMediaIsCarriedOutOnTheAnswer)
{
    // The peer will accept calls and send voice without answering, which holds the next call in
    // early media until the "answer" command.
    ASSERT_TRUE(peer.Command("oncall accept,voice"));
    const EngineHandle account = AddAlice();
    EngineHandle call = 0;
    ASSERT_EQ(api.CallCreate(account, "300", &call), 0);
    const std::string callno = peer.CallnoOf({"NEW", "called=300"});
    EXPECT_EQ(WaitEvent(9, {H(call)}), (std::vector<std::string>{H(call), "0"})) << "early media, mu-law";
    EXPECT_EQ(api.CallHold(call), 0) << "remembered";
    // Nothing can be awaited to prove that no QUELCH was sent, so the test gives a premature one
    // 200 ms to appear.
    PumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(peer.Count({"EV QUELCH"}), 0u);
    ASSERT_TRUE(peer.Command("answer " + callno));
    EXPECT_EQ(WaitEvent(8, {H(call)}), (std::vector<std::string>{H(call), "1"}));
    EXPECT_FALSE(peer.WaitFor({"EV QUELCH", "callno=" + callno}).empty()) << peer.Transcript();
    // A held call has no voice stream; the refused transfer test below checks that resuming brings
    // one back.
    Engine().iax->WithCall(call, [](IaxCall& c) {
        EXPECT_EQ(c.GetState(), CALL_HELD);
        EXPECT_EQ(c.GetVoiceStream(), nullptr);
    });
    EXPECT_EQ(api.CallHangup(call), 0);
}

TEST_F(IaxCalls, APeersRejectOfAConnectedCallLeavesItForTheUserToHangUp)
{
    const EngineHandle account = AddAlice();
    std::string callno;
    const EngineHandle call = ConnectedCall(account, "400", &callno);
    // 34 is the cause code the peer sends, and event 12 must hand it on unchanged.
    ASSERT_TRUE(peer.Command("reject " + callno + " Gone_away 34"));
    EXPECT_EQ(WaitEvent(12, {H(call)}), (std::vector<std::string>{H(call), "34"}));
    // Event 15 belongs to the user's own hang-up, so it must still be missing after this pause and
    // arrive only after CallHangup below.
    PumpUntil([] { return false; }, 200ms);
    EXPECT_TRUE(CallbackRecorder::Instance().EventsOf(15).empty());
    // Without its session the call refuses what needs one; the user still hangs it up.
    EXPECT_EQ(api.CallUnhold(call), -2);
    EXPECT_EQ(api.CallSendDtmf(call, 1), -2);
    Engine().iax->WithCall(call, [](IaxCall& c) {
        EXPECT_EQ(c.GetSession(), nullptr);
        EXPECT_EQ(c.GetVoiceStream(), nullptr);
    });
    // The call outlives its session, so its handle is good for one more hang-up; the second
    // attempt then finds nothing and returns -2.
    EXPECT_EQ(api.CallHangup(call), 0);
    EXPECT_EQ(WaitEvent(15, {H(call)}), (std::vector<std::string>{H(call), "16"}));
    EXPECT_EQ(api.CallHangup(call), -2);
    EXPECT_EQ(Engine().iax->CallCount(), 0u);
}

TEST_F(IaxCalls, AnAttendedTransferJoinsThePeersAndEndsBothCalls)
{
    Capture();
    const EngineHandle account = AddAlice();
    std::string legA;
    std::string legB;
    // The two legs dial different numbers so that each finds its own NEW line and call number.
    const EngineHandle first = ConnectedCall(account, "501", &legA);
    const EngineHandle second = ConnectedCall(account, "502", &legB);
    ASSERT_TRUE(PeerHears(legA, 5));

    ASSERT_EQ(api.CallTransferAttended(first, second), 0);
    // Both calls get event 17 and vanish by themselves, so the user's hang-ups below are answered
    // with -2.
    EXPECT_FALSE(WaitEvent(17, {H(first)}).empty()) << peer.Transcript();
    EXPECT_FALSE(WaitEvent(17, {H(second)}).empty()) << "the other call ends as well";
    EXPECT_TRUE(CallbackRecorder::Instance().EventsOf(18).empty());
    EXPECT_EQ(Engine().iax->CallCount(), 0u);
    EXPECT_EQ(api.CallHangup(first), -2);
    EXPECT_EQ(api.CallHangup(second), -2);

    // Both legs were held, asked to transfer, released and now talk to each other.
    for (const std::string& leg : {legA, legB}) {
        SCOPED_TRACE(leg);
        EXPECT_FALSE(peer.WaitFor({"EV QUELCH", "callno=" + leg + " "}).empty());
        EXPECT_FALSE(peer.WaitFor({"RAW command=22", "to=" + leg}).empty()) << "TXREQ";
        EXPECT_FALSE(peer.WaitFor({"EV TRANSFERRED", "callno=" + leg + " "}).empty()) << peer.Transcript();
        // The engine has no calls left at this point, and PeerHears counts only new frames, so
        // this voice must come from the other leg.
        EXPECT_TRUE(PeerHears(leg, 10)) << "voice of the other party";
    }
    // One TXREL is due for each leg; the bound is a minimum because a retransmission may add a
    // line.
    EXPECT_GE(peer.Count({"RAW command=26"}), 2u) << "TXREL";
}

TEST_F(IaxCalls, ARefusedAttendedTransferFailsOnceAndResumesBothCalls)
{
    // The peer will turn down transfer requests, which sends the engine down its failure path.
    ASSERT_TRUE(peer.Command("txmode reject"));
    const EngineHandle account = AddAlice();
    std::string legA;
    std::string legB;
    const EngineHandle first = ConnectedCall(account, "601", &legA);
    const EngineHandle second = ConnectedCall(account, "602", &legB);

    ASSERT_EQ(api.CallTransferAttended(first, second), 0);
    EXPECT_EQ(WaitEvent(18, {H(first)}), (std::vector<std::string>{H(first), "21"})) << peer.Transcript();
    // This leaves time for a second failure event, which would be wrong: the failure is reported
    // once, for the call named first.
    PumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(CallbackRecorder::Instance().EventsOf(18).size(), 1u) << "the first call only";
    EXPECT_TRUE(CallbackRecorder::Instance().EventsOf(17).empty());
    // An UNQUELCH on each leg shows that both calls were taken off hold again, not just the one
    // that got the event.
    for (const std::string& leg : {legA, legB})
        EXPECT_FALSE(peer.WaitFor({"EV UNQUELCH", "callno=" + leg + " "}).empty()) << peer.Transcript();
    // Both calls must be as before the attempt: connected, and with the voice stream that a held
    // call lacks.
    for (EngineHandle call : {first, second})
        Engine().iax->WithCall(call, [](IaxCall& c) {
            EXPECT_EQ(c.GetState(), CALL_CONNECTED);
            EXPECT_NE(c.GetVoiceStream(), nullptr);
        });
    EXPECT_TRUE(PeerHears(legA, 5)) << "voice again";
    EXPECT_EQ(api.CallHangup(first), 0);
    EXPECT_EQ(api.CallHangup(second), 0);
}

TEST_F(IaxCalls, WithEncryptionTheCallAsksForItAndRunsEncryptedWithoutAPassword)
{
    Capture(false);
    // The peer will challenge the call, which is what draws the AUTHREP checked below.
    ASSERT_TRUE(peer.Command("callauth md5"));
    const EngineHandle account = AddAlice();
    // This has to precede CallCreate, because the wish for encryption already travels in the NEW.
    ASSERT_EQ(api.SetIaxUserEncryption(account, 1), 0);
    EngineHandle call = 0;
    ASSERT_EQ(api.CallCreate(account, "700", &call), 0);
    const std::string offer = peer.WaitFor({"NEW", "called=700"});
    EXPECT_EQ(LinePeer::Field(offer, "encryption"), "1") << peer.Transcript();
    const std::string authrep = peer.WaitFor({"AUTHREP"});
    EXPECT_EQ(LinePeer::Field(authrep, "md5"), "ok") << peer.Transcript();
    EXPECT_EQ(LinePeer::Field(authrep, "password"), "no");
    EXPECT_EQ(LinePeer::Field(authrep, "encrypted"), "1");
    EXPECT_EQ(WaitEvent(8, {H(call)}), (std::vector<std::string>{H(call), "1"}));
    const std::string callno = LinePeer::Field(offer, "callno");
    EXPECT_TRUE(PeerHears(callno));
    EXPECT_TRUE(EngineHears(call));
    Engine().iax->WithCall(call, [](IaxCall& c) { EXPECT_EQ(c.GetSession()->encrypted, 1); });
    EXPECT_EQ(api.CallHangup(call), 0);
    ASSERT_FALSE(peer.WaitFor({"EV HANGUP", "callno=" + callno}).empty()) << peer.Transcript();
    capture->Stop();
    // The NEW goes out before encryption starts, so tshark can still read its elements.
    EXPECT_EQ(Decode({"-Y", "iax2.iax.subclass == 1 && iax2.retransmission == 0", "-T", "fields", "-e",
                      "iax2.iax.encryption"}),
              std::vector<std::string>{"0x0001"});
    EXPECT_TRUE(Decode({"-Y", "iax2.iax.password"}).empty()) << "no PASSWORD element ever goes out";
    // Every voice frame after the challenge travels enciphered: none reads as a mu-law frame.
    EXPECT_TRUE(Decode({"-Y", "iax2.voice.codec == 4 && udp.srcport == " + std::to_string(iaxPort)}).empty());
}

// Start, call and stop are repeated in one process, so state left over from one cycle would
// disturb the next. No cycle hangs up its own call; that is left to the shutdown.
TEST_F(IaxCalls, FiftyStartsAndStopsWithACallUp)
{
    constexpr int kCycles = 50;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        // The first cycle uses the engine that is already running. Later ones start it on the same
        // port and read the port back, in case another one was taken.
        if (cycle > 0) {
            ASSERT_EQ(Start(0, iaxPort), 0);
            iaxPort = Engine().iax->GetPort();
        }
        const EngineHandle account = AddAlice();
        EngineHandle call = 0;
        ASSERT_EQ(api.CallCreate(account, "800", &call), 0);
        ASSERT_FALSE(WaitEvent(8, {H(call)}).empty()) << peer.Transcript();
        ASSERT_EQ(api.ShutdownLibrary(), 0);
        // Without this, the wait for event 8 in the next cycle could be met by an old event if a
        // handle value came round again.
        CallbackRecorder::Instance().Clear();
    }
    // The peer runs through all the cycles, so its transcript adds up to one HANGUP line for each.
    EXPECT_EQ(peer.Count({"EV HANGUP"}), static_cast<size_t>(kCycles)) << "each stop hung its call up";
}

}  // namespace
