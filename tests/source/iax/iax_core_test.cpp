// The core's transport: socket, call numbers, session lookup, retries, acknowledgement, sequence checks and the poll.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "source/iax/iax_core_fixture.h"

using namespace iaxtest;

namespace {

// Walks the core's linked list of sessions. With `inboundOnly` it leaves out the ones we created
// ourselves, which the limits on incoming calls do not cover.
int CountSessions(bool inboundOnly = false)
{
    int n = 0;
    for (iax2_session* s = iax_core()->session_list; s; s = s->next)
        if (!inboundOnly || s->inbound)
            ++n;
    return n;
}

// Collects the frames of one session that wait in the scheduler queue; entries without a frame are
// skipped. The pointers still belong to the core, so they must not be used after it is cleared.
// Their order is that of the queue, so callers identify a frame by its oseqno.
std::vector<iax2_frame*> QueuedFrames(iax2_session* s)
{
    std::vector<iax2_frame*> frames;
    for (iax2_sched_entry* e = iax_core()->sched_q; e; e = e->next)
        if (e->frame && e->frame->session == s)
            frames.push_back(e->frame);
    return frames;
}

using IaxCore = CoreFixture;

TEST_F(IaxCore, PollWithNothingDueAndNothingWaitingReturnsNull)
{
    EXPECT_EQ(iax_poll(0), nullptr);
    // -1 means that nothing is scheduled, as opposed to 0 for something due now.
    EXPECT_EQ(iax_ms_to_next(), -1);
}

TEST_F(IaxCore, OpenMovesUpwardPastATakenPortAndLogsTheBindError)
{
    int taken = FreeUdpPort();
    // This socket holds the port, so the first bind of the core must fail.
    int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<uint16_t>(taken));
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);

    std::vector<std::string> lines;
    // The level is raised so that the bind messages reach the sink.
    Log::SetLevel(Log::Debug);
    Log::SetSink([&](Log::Level, std::string_view line) { lines.emplace_back(line); });
    int bound = iax_core_open(taken);
    // The sink holds a reference to `lines`, so it has to go before that vector does.
    Log::SetSink(nullptr);
    Log::SetLevel(Log::None);
    ::close(blocker);

    EXPECT_GT(bound, taken);
    int bindLines = 0;
    for (const std::string& l : lines)
        bindLines += l.find("bind: ") != std::string::npos;
    // One message is expected for each port passed over. If 5000 is taken and the core ends on
    // 5002, there must be two.
    EXPECT_EQ(bindLines, bound - taken);
}

TEST_F(IaxCore, CallNumbersStartAtOneWrapAndSkipNumbersInUse)
{
    // A fresh core is needed to see the first number given out, since the fixture's core may have
    // been used already in this process.
    auto fresh = std::make_unique<iax2_core>();
    iax2_core* previous = iax_core_use(fresh.get());
    iax2_session* first = iax_session_create();
    EXPECT_EQ(first->callno, 1);
    // `call_no` is the next number to try. Setting it to the maximum brings the wrap-around within
    // one step.
    iax_core()->call_no = IAX_MAX_CALLNO;
    EXPECT_EQ(iax_session_create()->callno, IAX_MAX_CALLNO);
    // 1 is still held by `first`.
    EXPECT_EQ(iax_session_create()->callno, 2);
    // This frees number 1, so the second wrap can land on it where the first had to move on to 2.
    iax_session_destroy(first);
    iax_core()->call_no = IAX_MAX_CALLNO;
    iax2_session* again = iax_session_create();  // 32767 is taken: wraps to 1, free again
    EXPECT_EQ(again->callno, 1);
    // Clearing works on the core in use, so it comes before the switch back. The switch in turn
    // comes before `fresh` is destroyed, or the library would be left with a dangling core.
    iax_core_clear();
    iax_core_use(previous);
}

TEST_F(IaxCore, NewFromUnknownPeerMakesASessionAndItsRetransmissionFindsIt)
{
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->peer_callno, 7);
    EXPECT_TRUE(iax_same_address(&s->peer_addr, &peer.Address()));
    EXPECT_EQ(s->capability, 6);

    // The same NEW again, marked as a retransmission: found in the second pass, a duplicate.
    EXPECT_EQ(Inject(FullFrame(7, 0, 10, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_NEW, {}, true), peer.Address()), nullptr);
    // The retransmission still names destination 0, so the address and the peer's number 7 are all
    // that lead back to the session.
    EXPECT_EQ(CountSessions(), 1);
    auto ack = peer.Receive();
    ASSERT_TRUE(ack);
    EXPECT_EQ(Parse(*ack).subclass, static_cast<uint32_t>(IAX_COMMAND_ACK));
    EXPECT_EQ(iax_poll(0), nullptr);
}

TEST_F(IaxCore, FirstReplyFromThePeerTeachesItsCallNumber)
{
    // A peer call number of 0 stands for one not yet known, and the first frame goes out with it
    // as its destination.
    iax2_session* s = OutgoingSession(0);
    ASSERT_GT(iax_tx_ping(s), 0);
    auto ping = peer.Receive();
    ASSERT_TRUE(ping);
    EXPECT_EQ(Parse(*ping).header.dest_callno, 0);
    // The FullFrame arguments begin with source call, destination call, timestamp, oseqno and
    // iseqno. The source number 99 is the one the session has to adopt.
    Inject(FullFrame(99, s->callno, 5, 0, 1, IAX_FRAME_IAX, IAX_COMMAND_ACK), peer.Address());
    EXPECT_EQ(s->peer_callno, 99);
}

TEST_F(IaxCore, SilentPeerGetsFiveSendsWithTheRetransmissionBitThenTimeOut)
{
    iax2_session* s = OutgoingSession();
    ASSERT_GT(iax_place_call(s, nullptr, nullptr, nullptr, nullptr,
                             ("127.0.0.1:" + std::to_string(peer.Port()) + "/100").c_str(), nullptr, 2, 6),
              0);
    auto first = peer.Receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(Parse(*first).header.retransmission, 0);

    std::vector<int64_t> sends{0};
    int64_t elapsed = 0;
    iax2_event* timeout = nullptr;
    // The clock is moved exactly to each deadline, so the test needs no real waiting. Ten steps
    // are more than the schedule uses and stop the loop if no timeout ever comes.
    for (int step = 0; step < 10 && !timeout; ++step) {
        int ms = iax_ms_to_next();
        ASSERT_GE(ms, 0);
        AdvanceMs(ms);
        elapsed += ms;
        timeout = iax_poll(0);
        if (timeout)
            break;
        auto again = peer.Receive();
        ASSERT_TRUE(again) << "at " << elapsed << " ms";
        Parsed p = Parse(*again);
        EXPECT_EQ(p.header.retransmission, 1);
        EXPECT_EQ(p.header.oseqno, Parse(*first).header.oseqno);
        EXPECT_EQ(p.header.ts, Parse(*first).header.ts);
        // The first four bytes hold the call numbers and the retransmission bit, the only part
        // that may differ; everything from the timestamp on must be identical.
        EXPECT_EQ(Bytes(again->begin() + 4, again->end()), Bytes(first->begin() + 4, first->end()));
        sends.push_back(elapsed);
    }
    // The gaps are 60, 240, 960 and 3840 ms, each four times the one before. The last wait is 4000
    // ms and not 15360, which puts the timeout at 5100 + 4000 = 9100.
    EXPECT_EQ(sends, (std::vector<int64_t>{0, 60, 300, 1260, 5100}));
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(elapsed, 9100);
    EXPECT_EQ(timeout->type, IAX_EV_TIMEOUT);
    EXPECT_EQ(timeout->session, s);
    EXPECT_EQ(timeout->frame_type, 0);
    iax_release_event(timeout);
    EXPECT_EQ(iax_ms_to_next(), -1);
}

// One row for two frames in flight, numbered 3 and 4. `iseqno` is the next number the peer says it
// expects, so 5 covers both frames and 4 only the first. The other fields are the expected
// outcome.
struct AckCase {
    const char* name;
    int iseqno;
    bool frame3Done;
    bool frame4Done;
    int peerAcked;
};

TEST_F(IaxCore, ImplicitAcknowledgementTable)
{
    const std::vector<AckCase> cases = {
        {"acknowledges both", 5, true, true, 5},
        {"acknowledges the first", 4, true, false, 4},
        {"outside the window", 7, false, false, 3},
        {"nothing new", 3, false, false, 3},
    };
    for (const AckCase& c : cases) {
        // Each row starts with an empty queue, and the session of the row before is gone.
        iax_core_clear();
        iax2_session* s = OutgoingSession();
        // Numbering starts at 3, so the two pings become frames 3 and 4 and the next would be 5.
        // An acknowledgement from 3 to 5 is therefore plausible, while 7 names frames never sent
        // and must change nothing.
        s->oseqno = 3;
        s->peer_acked = 3;
        iax_tx_ping(s);
        iax_tx_ping(s);
        peer.Drain();
        std::vector<iax2_frame*> frames = QueuedFrames(s);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(Inject(FullFrame(9, s->callno, 50, 0, c.iseqno, IAX_FRAME_IAX, IAX_COMMAND_ACK), peer.Address()),
                  nullptr);
        for (iax2_frame* f : frames) {
            // An acknowledged frame is not unlinked at once but marked with a negative retry
            // count, which is why the pointers collected before the ACK can still be read.
            bool done = f->retries < 0;
            EXPECT_EQ(done, f->oseqno == 3 ? c.frame3Done : c.frame4Done) << c.name << " frame " << int(f->oseqno);
        }
        EXPECT_EQ(s->peer_acked, c.peerAcked) << c.name;
    }
}

TEST_F(IaxCore, DuplicateGetsOneAckAndNoEventAndAFrameAheadGetsAVnak)
{
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    // The NEW used sequence number 0, so this frame carries 1 and is the one expected.
    Bytes ringing = FullFrame(7, s->callno, 20, 1, 0, IAX_FRAME_CONTROL, IAX_CONTROL_RINGING);
    Inject(ringing, peer.Address());
    iax2_event* e = iax_poll(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_RINGING);
    iax_release_event(e);
    // Taking this ACK off the socket leaves only the reply to the duplicate for the Drain below.
    ASSERT_TRUE(peer.Receive());  // its ACK

    Inject(ringing, peer.Address());
    EXPECT_EQ(iax_poll(0), nullptr);
    std::vector<Bytes> replies = peer.Drain();
    ASSERT_EQ(replies.size(), 1u);
    Parsed ack = Parse(replies[0]);
    EXPECT_EQ(ack.subclass, static_cast<uint32_t>(IAX_COMMAND_ACK));
    // The ACK repeats the timestamp of the frame it answers, here 20.
    EXPECT_EQ(ack.header.ts, 20u);

    // Number 2 is due, so 4 means that two frames are missing.
    Inject(FullFrame(7, s->callno, 30, 4, 0, IAX_FRAME_CONTROL, IAX_CONTROL_ANSWER), peer.Address());
    EXPECT_EQ(iax_poll(0), nullptr);
    replies = peer.Drain();
    ASSERT_EQ(replies.size(), 1u);
    Parsed vnak = Parse(replies[0]);
    EXPECT_EQ(vnak.subclass, static_cast<uint32_t>(IAX_COMMAND_VNAK));
    // The VNAK names the frame still wanted, and `iseqno` stays at 2, so the early frame was not
    // taken in.
    EXPECT_EQ(vnak.header.oseqno, 2);
    EXPECT_EQ(s->iseqno, 2);
}

TEST_F(IaxCore, LateDuplicateAcrossTheSequenceWrapIsAcknowledged)
{
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    // Set by hand to stand just past the wrap without sending 256 frames. Counted modulo 256, 255
    // lies two behind 1, so the frame is an old one and gets an ACK; a plain comparison would see
    // it as far ahead and send a VNAK.
    s->iseqno = 1;
    Inject(FullFrame(7, s->callno, 20, 255, 0, IAX_FRAME_CONTROL, IAX_CONTROL_RINGING), peer.Address());
    std::vector<Bytes> replies = peer.Drain();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Parse(replies[0]).subclass, static_cast<uint32_t>(IAX_COMMAND_ACK));
}

TEST_F(IaxCore, PingIsAnsweredWithPongAndTheOwnerSeesNothing)
{
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Inject(FullFrame(7, s->callno, 1234, 1, 0, IAX_FRAME_IAX, IAX_COMMAND_PING), peer.Address()), nullptr);
    EXPECT_EQ(iax_poll(0), nullptr);
    std::vector<Bytes> replies = peer.Drain();
    const Parsed* pong = nullptr;
    // All replies are parsed before a pointer into the vector is taken, because a later push_back
    // could move the elements.
    std::vector<Parsed> parsed;
    for (const Bytes& r : replies)
        parsed.push_back(Parse(r));
    for (const Parsed& p : parsed)
        if (p.subclass == static_cast<uint32_t>(IAX_COMMAND_PONG))
            pong = &p;
    ASSERT_NE(pong, nullptr);
    // The PONG returns the timestamp of the PING, which lets the sender match the two.
    EXPECT_EQ(pong->header.ts, 1234u);
    EXPECT_EQ(pong->header.dest_callno, 7);
    // The payload is a single element: its type, the length 4 and a 32-bit jitter value of 0.
    EXPECT_EQ(pong->payload, (Bytes{IAX_IE_RR_JITTER, 4, 0, 0, 0, 0}));
}

TEST_F(IaxCore, PokeIsAnsweredWithPongAndEndsOnlyTheSessionItOpened)
{
    // Draining the socket means that each use counts only the PONGs sent since the one before.
    auto pongs = [this] {
        int n = 0;
        for (const Bytes& r : peer.Drain())
            n += Parse(r).subclass == static_cast<uint32_t>(IAX_COMMAND_PONG);
        return n;
    };
    // From a peer with no call: a session for the POKE alone, gone after the PONG.
    EXPECT_EQ(Inject(FullFrame(30, 0, 50, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_POKE), peer.Address()), nullptr);
    EXPECT_EQ(pongs(), 1);
    // The session made for the POKE must not stay behind, or pokes alone could use up the room for
    // incoming calls.
    EXPECT_EQ(CountSessions(), 0);

    // Naming a call of ours, by our call number or by the peer's: the call stays.
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    peer.Drain();
    EXPECT_EQ(Inject(FullFrame(7, s->callno, 60, 1, 0, IAX_FRAME_IAX, IAX_COMMAND_POKE), peer.Address()), nullptr);
    EXPECT_EQ(Inject(FullFrame(7, 0, 70, 2, 0, IAX_FRAME_IAX, IAX_COMMAND_POKE), peer.Address()), nullptr);
    EXPECT_EQ(pongs(), 2);
    // This is an ASSERT because the lines below read through `s`, which would dangle if a POKE had
    // ended the session.
    ASSERT_TRUE(iax_session_listed(s));
    EXPECT_EQ(s->peer_callno, 7);
    EXPECT_GT(iax_tx_hangup(s, "done", 16), 0) << "the call can still be ended";
}

TEST_F(IaxCore, LagRequestIsAnsweredWithItsTimestamp)
{
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    Inject(FullFrame(7, s->callno, 777, 1, 0, IAX_FRAME_IAX, IAX_COMMAND_LAGRQ), peer.Address());
    EXPECT_EQ(iax_poll(0), nullptr);
    bool lagrp = false;
    // Other replies, such as an ACK, may arrive too, so the loop looks for the LAGRP among them.
    for (const Bytes& r : peer.Drain()) {
        Parsed p = Parse(r);
        if (p.subclass == static_cast<uint32_t>(IAX_COMMAND_LAGRP)) {
            lagrp = true;
            EXPECT_EQ(p.header.ts, 777u);
        }
    }
    EXPECT_TRUE(lagrp);
}

TEST_F(IaxCore, ReleasingAHangupEndsTheSessionAndItsFramesGoQuietly)
{
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    // This leaves an unacknowledged frame in the queue. The HANGUP below carries iseqno 0 and so
    // does not acknowledge it, and the frame is still waiting when the session ends.
    iax_tx_ringing(s);
    peer.Drain();
    Inject(FullFrame(7, s->callno, 40, 1, 0, IAX_FRAME_IAX, IAX_COMMAND_HANGUP), peer.Address());
    iax2_event* e = iax_poll(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_HANGUP);
    // The session lasts until its HANGUP event is released, so an owner may still use it while
    // handling the event.
    iax_release_event(e);
    EXPECT_FALSE(iax_session_listed(s));
    // Replies sent so far are discarded, so the final check sees only what goes out after the
    // session's end.
    peer.Drain();
    // Steps through each remaining deadline: the orphaned frame must neither be sent again nor
    // raise a timeout event.
    for (int i = 0; i < 10 && iax_ms_to_next() >= 0; ++i) {
        AdvanceMs(iax_ms_to_next());
        EXPECT_EQ(iax_poll(0), nullptr);
    }
    EXPECT_EQ(iax_ms_to_next(), -1);
    EXPECT_TRUE(peer.Drain().empty());
}

TEST_F(IaxCore, EndingASessionDropsItsQueuedEvents)
{
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    Inject(FullFrame(7, s->callno, 40, 1, 0, IAX_FRAME_CONTROL, IAX_CONTROL_ANSWER), peer.Address());
    // The ANSWER is queued but not yet polled. Its event must go with the session, or a later poll
    // would hand out a pointer to freed memory.
    iax_session_destroy(s);
    EXPECT_EQ(iax_poll(0), nullptr);
    EXPECT_EQ(iax_ms_to_next(), -1);
}

TEST_F(IaxCore, NewFloodIsBoundedPerAddressAndInAll)
{
    // Forty call numbers from one address are forty separate calls, so it is the bound for one
    // address that stops them.
    for (int callno = 1; callno <= 40; ++callno)
        Inject(FullFrame(callno, 0, 10, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_NEW), peer.Address());
    EXPECT_EQ(CountSessions(true), IAX_MAX_INBOUND_SESSIONS_PER_ADDRESS);
    // One ACK for each accepted NEW and no reply at all for the rest.
    EXPECT_EQ(peer.Drain().size(), static_cast<size_t>(IAX_MAX_INBOUND_SESSIONS_PER_ADDRESS));

    // Many source addresses together stop at the overall bound.
    for (int host = 2; host < 20; ++host) {
        sockaddr_in from = peer.Address();
        from.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(host));
        for (int callno = 1; callno <= IAX_MAX_INBOUND_SESSIONS_PER_ADDRESS; ++callno)
            Inject(FullFrame(callno, 0, 10, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_NEW), from);
    }
    EXPECT_EQ(CountSessions(true), IAX_MAX_INBOUND_SESSIONS);

    // Our own sessions are not limited by the flood.
    EXPECT_NE(iax_session_create(), nullptr);

    // A session that ends makes room again for its address.
    iax2_session* victim = nullptr;
    // The session is only noted here and destroyed after the loop, since the loop still needs its
    // `next` pointer.
    for (iax2_session* s = iax_core()->session_list; s; s = s->next)
        if (s->inbound && iax_same_address(&s->peer_addr, &peer.Address()))
            victim = s;
    ASSERT_NE(victim, nullptr);
    iax_session_destroy(victim);
    // Call number 1000 was not used above, so this is a new call and not a retransmission.
    Inject(FullFrame(1000, 0, 10, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_NEW), peer.Address());
    EXPECT_EQ(CountSessions(true), IAX_MAX_INBOUND_SESSIONS);
    EXPECT_NE(iax_lookup_session(&peer.Address(), 1000, 0, 0), nullptr);
}

struct DropCase {
    const char* name;
    Bytes datagram;
};

// A full frame needs a 12-byte header and a mini frame 4 bytes, so the first two rows are each one
// byte short. The last row declares an element of 9 bytes and supplies one.
TEST_F(IaxCore, DatagramsForNoSessionAreDroppedWithoutReplyTable)
{
    const std::vector<DropCase> cases = {
        {"eleven-byte full frame", Bytes{0x80, 7, 0, 0, 0, 0, 0, 10, 0, 0, IAX_FRAME_IAX}},
        {"three-byte mini frame", Bytes{0x00, 7, 0}},
        {"full frame for an unknown call number", FullFrame(7, 321, 10, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_HANGUP)},
        {"ping that would open a session", FullFrame(7, 0, 10, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_PING)},
        {"voice that would open a session", FullFrame(7, 0, 10, 0, 0, IAX_FRAME_VOICE, 4, Bytes(33, 0))},
        {"mini frame of an unknown call", MiniFrame(7, 20, Bytes(33, 0))},
        {"NEW with a truncated element list",
         FullFrame(8, 0, 10, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_NEW, Bytes{IAX_IE_CALLED_NUMBER, 9, '1'})},
    };
    // The rows share one core without clearing, so a session left behind by any of them shows up
    // in the count afterwards.
    for (const DropCase& c : cases) {
        EXPECT_EQ(Inject(c.datagram, peer.Address()), nullptr) << c.name;
        EXPECT_EQ(iax_poll(0), nullptr) << c.name;
    }
    // The truncated NEW was acknowledged, but the session it made is gone again.
    EXPECT_EQ(CountSessions(), 0);
    std::vector<Bytes> replies = peer.Drain();
    for (const Bytes& r : replies)
        EXPECT_EQ(Parse(r).subclass, static_cast<uint32_t>(IAX_COMMAND_ACK));
    // Only the truncated NEW may draw a reply, hence one at most.
    EXPECT_LE(replies.size(), 1u);
}

// A mini frame does not say which codec it holds; that comes from a full voice frame before it.
// This session has had none, so the audio cannot be interpreted and no event may result.
TEST_F(IaxCore, MiniFramesBeforeAnyFullVoiceFrameAreDropped)
{
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    Inject(MiniFrame(7, 100, Bytes(33, 1)), peer.Address());
    EXPECT_EQ(iax_poll(0), nullptr);
}

}  // namespace
