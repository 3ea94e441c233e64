// Transfers: bridges between three cores, TXREQ contents and identifiers, the transferred call, TXREL and TXREJ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/iax/iax_core_fixture.h"
#include "source/iax/iax_openssl_oracle.h"
#include "source/iax/iax_three_cores.h"

using namespace iaxtest;

namespace {

// The event types of a list.
std::vector<int> Types(const std::vector<iax2_event*>& events)
{
    std::vector<int> types;
    for (iax2_event* e : events)
        types.push_back(e->type);
    return types;
}

TEST_F(ThreeCores, BridgeJoinsTheTwoCallersWhoThenTalkDirectly)
{
    auto [atA, atC, legA, legC] = CallBothAndBridge();
    ASSERT_NE(legC, nullptr);
    EXPECT_EQ(iax_core()->transfer_id, 2);

    // A learns where C is, and C where A is.
    auto events = Pump(a.get());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(atA->transfer_state, IAX_TRANSFER_REQUESTED);
    EXPECT_TRUE(iax_same_address(&atA->transfer_addr, &legC->peer_addr));
    EXPECT_EQ(ntohs(atA->transfer_addr.sin_port), PortOf(c.get()));
    EXPECT_EQ(atA->transfer_callno, atC->callno);
    EXPECT_EQ(atA->transfer_ident, 1);
    events = Pump(c.get());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ntohs(atC->transfer_addr.sin_port), PortOf(a.get()));
    EXPECT_EQ(atC->transfer_callno, atA->callno);

    // A hears C's TXCNT and TXACC and reports ready; one leg ready is no event yet.
    events = Pump(a.get());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(atA->transfer_state, IAX_TRANSFER_ACCEPTED);
    events = Pump(bridge.get());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(legA->transfer_state, IAX_TRANSFER_READY);

    // C's TXREADY completes the bridge: TXREL to both, IAX_EV_TXREADY for C's leg.
    events = Pump(c.get());
    EXPECT_TRUE(events.empty());
    events = Pump(bridge.get());
    ASSERT_EQ(Types(events), std::vector<int>{IAX_EV_TXREADY});
    EXPECT_EQ(events[0]->session, legC);
    Release(events);

    for (auto [core, session, other] : {std::tuple{a.get(), atA, atC}, std::tuple{c.get(), atC, atA}}) {
        SCOPED_TRACE(core == a.get() ? "A" : "C");
        events = Pump(core);
        ASSERT_EQ(Types(events), std::vector<int>{IAX_EV_TRANSFERRED});
        EXPECT_EQ(events[0]->session, session);
        Release(events);
        EXPECT_EQ(ntohs(session->peer_addr.sin_port), PortOf(core == a.get() ? c.get() : a.get()));
        EXPECT_EQ(session->peer_callno, other->callno);
        EXPECT_EQ(session->transfer_state, IAX_TRANSFER_NONE);
        EXPECT_EQ(session->oseqno, 0);
        EXPECT_EQ(session->iseqno, 0);
        EXPECT_EQ(session->time_base.tv_sec, 0) << "the clock restarts";
        EXPECT_EQ(session->tx_voice_format, -1);
    }

    // A and C now talk without the bridge: A's first frame is sequence 0 on a new clock.
    AdvanceMs(500);
    iax_core_use(a.get());
    ASSERT_GT(iax_tx_dtmf(atA, '5'), 0);
    EXPECT_EQ(atA->oseqno, 1);
    events = Pump(c.get());
    ASSERT_EQ(Types(events), std::vector<int>{IAX_EV_DTMF});
    EXPECT_EQ(events[0]->session, atC);
    EXPECT_LT(events[0]->ts, 100u) << "counted from the new clock";
    Release(events);
    EXPECT_EQ(atC->iseqno, 1);
    const Bytes audio(33, 0x42);
    iax_core_use(c.get());
    ASSERT_GT(iax_tx_dtmf(atC, '6'), 0);
    AdvanceMs(20);
    ASSERT_GT(iax_tx_voice(atC, 2, audio.data(), 33, 160), 0);
    events = Pump(a.get());
    ASSERT_EQ(Types(events), (std::vector<int>{IAX_EV_DTMF, IAX_EV_VOICE}));
    EXPECT_EQ(events[1]->frame_type, IAX_FRAME_VOICE) << "the first voice frame after a transfer is a full one";
    Release(events);
    EXPECT_TRUE(Pump(bridge.get()).empty()) << "the bridge hears nothing of it";
}

TEST_F(ThreeCores, TxrelThatWasNotAskedForKeepsPeerAndSequenceNumbers)
{
    iax2_session* atA = nullptr;
    iax2_session* legA = Call(a.get(), &atA);
    ASSERT_NE(legA, nullptr);
    sockaddr_in peerBefore = atA->peer_addr;
    int peerCallnoBefore = atA->peer_callno;
    uint8_t oseqnoBefore = atA->oseqno;

    iax_core_use(bridge.get());
    ASSERT_GT(iax_tx_txrel(legA, 4242), 0);
    auto events = Pump(a.get());
    ASSERT_EQ(Types(events), std::vector<int>{IAX_EV_TRANSFERRED});
    EXPECT_EQ(events[0]->ies.callno, 4242);
    Release(events);
    EXPECT_TRUE(iax_same_address(&atA->peer_addr, &peerBefore));
    EXPECT_EQ(atA->peer_callno, peerCallnoBefore);
    EXPECT_EQ(atA->oseqno, oseqnoBefore);
    EXPECT_NE(atA->iseqno, 0);

    // The call goes on with the bridge as before.
    iax_core_use(a.get());
    ASSERT_GT(iax_tx_dtmf(atA, '1'), 0);
    events = Pump(bridge.get());
    ASSERT_EQ(Types(events), std::vector<int>{IAX_EV_DTMF});
    Release(events);
}

class IaxBridge : public CoreFixture {
protected:
    // A session of ours whose peer is `p` with call number `callno`.
    iax2_session* Leg(const UdpPeer& p, int callno)
    {
        iax2_session* s = iax_session_create();
        s->peer_addr = p.Address();
        s->peer_callno = callno;
        return s;
    }

    UdpPeer other;
};

TEST_F(IaxBridge, TxreqNamesTheOtherLegAndTransferIdsCountAndWrap)
{
    iax2_session* s0 = Leg(peer, 7);
    iax2_session* s1 = Leg(other, 9);
    struct Case {
        const char* name;
        int idBefore;  // 0: as the previous bridge left it
        uint32_t carried;
        int idAfter;
    };
    const std::vector<Case> cases = {
        {"first bridge", 0, 1, 2},
        {"second bridge", 0, 2, 3},
        {"last identifier", 32767, 32767, 1},
        {"after the wrap", 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.idBefore != 0)
            iax_core()->transfer_id = c.idBefore;
        ASSERT_EQ(iax_bridge_transfer(s0, s1), 0);
        EXPECT_EQ(iax_core()->transfer_id, c.idAfter);
        for (auto [receiver, named, namedCallno] :
             {std::tuple{&peer, &other, 9}, std::tuple{&other, &peer, 7}}) {
            std::optional<Bytes> d = receiver->Receive();
            ASSERT_TRUE(d.has_value());
            Parsed p = Parse(*d);
            EXPECT_EQ(p.subclass, static_cast<uint32_t>(IAX_COMMAND_TXREQ));
            ParsedElements ies(p.payload);
            ASSERT_TRUE(ies.Ok());
            EXPECT_EQ(ies->transferid, c.carried);
            EXPECT_EQ(ies->callno, namedCallno);
            ASSERT_EQ(ies->apparent_addr_len, IAX_APPARENT_ADDR_LEN);
            const unsigned char* addr = ies->apparent_addr;
            EXPECT_EQ(addr[0], 2);
            EXPECT_EQ(addr[1], 0);
            EXPECT_EQ(addr[2] * 256 + addr[3], named->Port());
            EXPECT_EQ(Bytes(addr + 4, addr + 8), (Bytes{127, 0, 0, 1}));
        }
        EXPECT_EQ(s0->transfer_state, IAX_TRANSFER_REQUESTED);
        EXPECT_EQ(s0->other_leg_callno, s1->callno);
        EXPECT_EQ(s1->other_leg_callno, s0->callno);
        EXPECT_EQ(s0->transfer_callno, 7);
        EXPECT_EQ(static_cast<uint32_t>(s1->transfer_ident), c.carried);
    }
    // A single TXREQ names the session's own peer and does not use up an identifier.
    ASSERT_GT(iax_tx_txreq(s0), 0);
    ParsedElements ies(Parse(peer.Receive().value_or(Bytes(12, 0x80))).payload);
    EXPECT_EQ(ies->callno, 7);
    EXPECT_EQ(ies->transferid, 2u);
    EXPECT_EQ(iax_core()->transfer_id, 2);
}

TEST_F(IaxBridge, TxrejFromThePeerEndsTheTransferOfThatLegOnly)
{
    iax2_session* s0 = Leg(peer, 7);
    iax2_session* s1 = Leg(other, 9);
    ASSERT_EQ(iax_bridge_transfer(s0, s1), 0);
    peer.Drain();
    iax2_event* e = Inject(FullFrame(7, s0->callno, 50, 0, 1, IAX_FRAME_IAX, IAX_COMMAND_TXREJ), peer.Address());
    ASSERT_NE(e, nullptr) << "handed out at once";
    EXPECT_EQ(e->type, IAX_EV_TXREJ);
    iax_release_event(e);
    EXPECT_EQ(s0->transfer_state, IAX_TRANSFER_NONE);
    EXPECT_EQ(s0->other_leg_callno, 0);
    EXPECT_EQ(s0->transfer_addr.sin_port, 0);
    EXPECT_EQ(s1->transfer_state, IAX_TRANSFER_REQUESTED);
    EXPECT_EQ(s1->other_leg_callno, s0->callno);
}

class IaxTransferred : public CoreFixture {
protected:
    // The peer (a server, call number 7) asks our call to move to `target`.
    iax2_session* Requested(const UdpPeer& target, int targetCallno, uint32_t id)
    {
        iax2_session* s = IncomingSession();
        iax2_ie_buffer b{};
        sockaddr_in to = target.Address();
        iax_ie_put_addr(&b, IAX_IE_APPARENT_ADDR, &to);
        iax_ie_put_u16(&b, IAX_IE_CALLNO, static_cast<uint16_t>(targetCallno));
        iax_ie_put_u32(&b, IAX_IE_TRANSFERID, id);
        EXPECT_EQ(Inject(FullFrame(7, s->callno, 40, 1, 0, IAX_FRAME_IAX, IAX_COMMAND_TXREQ, Elements(b)),
                         peer.Address()),
                  nullptr);
        EXPECT_EQ(iax_poll(0), nullptr);
        return s;
    }

    UdpPeer target;
    UdpPeer stranger;
};

TEST_F(IaxTransferred, UnansweredTxcntEndsWithOneTxrejTowardsTheTarget)
{
    iax2_session* s = Requested(target, 55, 3);
    sockaddr_in before = s->peer_addr;
    std::vector<int> seen;
    std::vector<int> destinations;
    for (int step = 0; step < 60; ++step) {
        for (const Bytes& d : target.Drain()) {
            Parsed p = Parse(d);
            seen.push_back(static_cast<int>(p.subclass));
            destinations.push_back(p.header.dest_callno);
            EXPECT_EQ(p.header.oseqno, 0);
            EXPECT_EQ(p.header.iseqno, 0);
        }
        AdvanceMs(500);
        iax_release_event(iax_poll(0));
    }
    // Sent at once and retried at most a second apart, then given up with one TXREJ.
    std::vector<int> expected(5, IAX_COMMAND_TXCNT);
    expected.push_back(IAX_COMMAND_TXREJ);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(destinations, std::vector<int>(6, 55));
    EXPECT_TRUE(iax_same_address(&s->peer_addr, &before));
    EXPECT_EQ(s->transfer_state, IAX_TRANSFER_REQUESTED);
    EXPECT_TRUE(iax_session_listed(s));
}

TEST_F(IaxTransferred, TxcntFromAnUnknownAddressFindsItsSessionByTransferId)
{
    struct Case {
        const char* name;
        uint32_t id;
        int sourceCallno;
        bool found;
    };
    const std::vector<Case> cases = {
        {"matching transfer", 3, 55, true},
        {"another transfer id", 4, 55, false},
        {"no transfer id", 0, 55, false},
        {"another call number", 3, 56, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iax_core_clear();
        iax2_session* s = Requested(target, 55, 3);
        target.Drain();
        peer.Drain();
        iax2_ie_buffer b{};
        if (c.id != 0)
            iax_ie_put_u32(&b, IAX_IE_TRANSFERID, c.id);
        else
            iax_ie_put_u16(&b, IAX_IE_CALLNO, 1);
        EXPECT_EQ(Inject(FullFrame(c.sourceCallno, s->callno, 5, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_TXCNT, Elements(b)),
                         stranger.Address()),
                  nullptr);
        std::vector<Bytes> answers = stranger.Drain();
        if (c.found) {
            EXPECT_TRUE(iax_same_address(&s->transfer_addr, &stranger.Address()));
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(Parse(answers[0]).subclass, static_cast<uint32_t>(IAX_COMMAND_TXACC));
        } else {
            EXPECT_TRUE(iax_same_address(&s->transfer_addr, &target.Address()));
            EXPECT_TRUE(answers.empty());
        }
        EXPECT_TRUE(peer.Drain().empty()) << "nothing goes to the old peer";
    }
}

TEST_F(IaxTransferred, TxreqWithoutAWholeAddressIsIgnored)
{
    iax2_session* s = IncomingSession();
    for (int length : {0, 8, 15}) {
        iax2_ie_buffer b{};
        iax_ie_put(&b, IAX_IE_APPARENT_ADDR, Bytes(16, 1).data(), length);
        iax_ie_put_u16(&b, IAX_IE_CALLNO, 55);
        iax_ie_put_u32(&b, IAX_IE_TRANSFERID, 3);
        iax_release_event(Inject(FullFrame(7, s->callno, 40, static_cast<uint8_t>(s->iseqno), 0, IAX_FRAME_IAX,
                                           IAX_COMMAND_TXREQ, Elements(b)),
                                 peer.Address()));
        EXPECT_EQ(s->transfer_state, IAX_TRANSFER_NONE) << length;
    }
    EXPECT_TRUE(target.Drain().empty());
}

}  // namespace
