// Which sources a call's RTP session accepts: the signalled address, a first
// source from elsewhere (a NAT), the lock once the signalled address sends,
// and forged SRTP packets that must not move the latch.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "dsp/jitter_buffer.h"
#include "rtp/rtp_packet.h"
#include "rtp/smart_rtp_session.h"
#include "source/rtp/rtp_test_support.h"

namespace {

using namespace VlmMedia;
using rtp_test::kLoopback;
using rtp_test::RawUdp;
using Bytes = std::vector<uint8_t>;

// The peers of one scenario: the signalled one and two others.
enum Peer { kSignalled, kNat, kStranger };

struct Send {
    Peer from;
    uint32_t ssrc;
    int packets;
};

Bytes Packet(uint32_t ssrc, uint16_t sequence)
{
    Bytes packet(12 + 160, 0x33);
    RtpPacket::WriteHeader(packet.data(), packet.size(), false, 0, sequence, sequence * 160u, ssrc);
    return packet;
}

// One session armed for the signalled peer, with a jitter buffer to empty.
struct Scenario {
    Scenario()
    {
        for (auto& peer : peers)
            peer = std::make_unique<RawUdp>();
        port = rtp_test::CreateOnFreePair(session);
        session.SetJitterBuffer(&jitter);
        session.SetRemote({kLoopback, peers[kSignalled]->Port()});
    }

    bool Ok() const { return port != 0 && peers[0]->Ok() && peers[1]->Ok() && peers[2]->Ok(); }

    // Sends in order and returns the SSRC of every packet delivered. Each
    // packet is waited for; one the accept list refuses never arrives, so
    // the wait for it is short.
    std::vector<uint32_t> Run(const std::vector<Send>& sends)
    {
        for (const Send& s : sends) {
            for (int i = 0; i < s.packets; ++i) {
                const uint64_t before = session.GetRtpReceived();
                EXPECT_TRUE(peers[s.from]->SendTo(port, Packet(s.ssrc, static_cast<uint16_t>(sequences[s.ssrc]++))));
                rtp_test::WaitForPackets([&] { return session.GetRtpReceived() > before ? size_t{1} : size_t{0}; },
                                         1, 200);
            }
        }
        std::vector<RtpReceivedPacket> got;
        session.TakePackets(got);
        std::vector<uint32_t> delivered;
        for (const auto& p : got)
            delivered.push_back(p.ssrc);
        return delivered;
    }

    SmartRtpSession session;
    JitterBuffer jitter{40, 200, 60, 500};
    std::unique_ptr<RawUdp> peers[3];
    std::map<uint32_t, int> sequences;
    uint16_t port = 0;
};

TEST(SmartRtpSessionTest, StartsArmedForTheSignalledAddress)
{
    Scenario s;
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.session.GetTrackingState(), SmartRtpSession::kExpectingFirst);
    SmartRtpSession unarmed;
    EXPECT_EQ(unarmed.GetTrackingState(), SmartRtpSession::kNotArmed);
}

// Each row: what is sent, in order; the state it ends in; how many packets
// of each SSRC are delivered; how many times the jitter buffer was asked to empty.
TEST(SmartRtpSessionTest, LatchingTable)
{
    struct Case {
        const char* name;
        std::vector<Send> sends;
        SmartRtpSession::TrackingState state;
        std::map<uint32_t, size_t> delivered;
        uint64_t clears;
    };
    const std::vector<Case> cases = {
        {"the signalled address locks at once; others are refused",
         {{kSignalled, 1, 3}, {kNat, 2, 3}},
         SmartRtpSession::kLocked,
         {{1, 3}},
         0},
        {"a first source elsewhere is taken together with the signalled address",
         {{kNat, 2, 3}},
         SmartRtpSession::kTwoAccepted,
         {{2, 3}},
         0},
        {"with two accepted, a third address is refused",
         {{kNat, 2, 3}, {kStranger, 3, 3}},
         SmartRtpSession::kTwoAccepted,
         {{2, 3}},
         0},
        {"the signalled address wins later and shuts the other out",
         {{kNat, 2, 3}, {kSignalled, 1, 3}, {kNat, 2, 3}},
         SmartRtpSession::kLocked,
         {{2, 3}, {1, 3}},
         1},
        {"a new source from the signalled address while locked empties the buffer",
         {{kSignalled, 1, 3}, {kSignalled, 4, 3}},
         SmartRtpSession::kLocked,
         {{1, 3}, {4, 3}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        ASSERT_TRUE(s.Ok());
        const std::vector<uint32_t> delivered = s.Run(c.sends);
        std::map<uint32_t, size_t> counts;
        for (uint32_t ssrc : delivered)
            ++counts[ssrc];
        EXPECT_EQ(counts, c.delivered);
        EXPECT_EQ(s.session.GetTrackingState(), c.state);
        EXPECT_EQ(s.session.GetJitterClears(), c.clears);
        EXPECT_EQ(s.session.TakeJitterClearRequest(), c.clears > 0);
        EXPECT_FALSE(s.session.TakeJitterClearRequest()) << "one request per clear";
    }
}

TEST(SmartRtpSessionTest, WithoutAJitterBufferNothingIsRequested)
{
    Scenario s;
    ASSERT_TRUE(s.Ok());
    s.session.SetJitterBuffer(nullptr);
    s.Run({{kSignalled, 1, 3}, {kSignalled, 4, 3}});
    EXPECT_EQ(s.session.GetJitterClears(), 0u);
    EXPECT_FALSE(s.session.TakeJitterClearRequest());
}

TEST(SmartRtpSessionTest, ForgedSrtpPacketsNeverMoveTheLatch)
{
    Scenario s;
    ASSERT_TRUE(s.Ok());
    SmartRtpSession& session = s.session;
    const uint16_t port = s.port;
    auto& peers = s.peers;
    Bytes key(30);
    std::iota(key.begin(), key.end(), uint8_t{7});
    ASSERT_EQ(session.GetTransmitter().SetupSrtp(session.GetLocalSsrc(), key.data(), key.data(), 30, 10), 0);
    for (uint16_t seq = 1; seq <= 5; ++seq) {
        Bytes forged = Packet(0xBAD, seq);
        forged.resize(forged.size() + 10, 0xEE);  // something where the tag would be
        ASSERT_TRUE(peers[kNat]->SendTo(port, forged));
    }
    ASSERT_EQ(rtp_test::WaitForPackets(
                  [&] { return session.GetTransmitter().GetUnprotectFailures() >= 5 ? size_t{1} : size_t{0}; }, 1,
                  2000),
              1u);
    EXPECT_EQ(session.GetTrackingState(), SmartRtpSession::kExpectingFirst);
    EXPECT_EQ(session.GetSourceCount(), 0u);

    // The peer's packets, protected with the key this session expects.
    RtpSession peer;
    ASSERT_NE(rtp_test::CreateOnFreePair(peer), 0);
    ASSERT_EQ(peer.GetTransmitter().SetupSrtp(peer.GetLocalSsrc(), key.data(), key.data(), 30, 10), 0);
    peer.AddDestination({kLoopback, port});
    // It sends from its own port, which is not the one signalled here: the
    // session takes it as the first source from elsewhere.
    const Bytes payload(160, 0x44);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(peer.SendPacket(payload.data(), payload.size(), 0, false, 160), 0);
    ASSERT_EQ(rtp_test::WaitForPackets([&] { return session.GetRtpReceived() >= 3 ? size_t{1} : size_t{0}; }, 1, 2000),
              1u);
    EXPECT_EQ(session.GetTrackingState(), SmartRtpSession::kTwoAccepted);
}

}  // namespace
