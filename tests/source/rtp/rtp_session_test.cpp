// RTP sessions on 127.0.0.1: sending and receiving, source validation, SRTP and
// SRTCP on the wire, injected plain packets, DSCP, BYE and the accept list.
#include <gtest/gtest.h>
#include <netinet/ip.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "rtp/rtcp_packet.h"
#include "rtp/rtp_packet.h"
#include "rtp/rtp_session.h"
#include "source/rtp/rtp_test_support.h"

namespace {

using namespace VlmMedia;
using rtp_test::CreateOnFreePair;
using rtp_test::kLoopback;
using rtp_test::RawUdp;
using Bytes = std::vector<uint8_t>;

Bytes Key(uint8_t first)
{
    Bytes key(30);
    std::iota(key.begin(), key.end(), first);
    return key;
}

Bytes Payload(uint8_t fill, size_t size = 160)
{
    return Bytes(size, fill);
}

// Takes whatever `session` holds into `out`; the count taken.
size_t Take(RtpSession& session, std::vector<RtpReceivedPacket>& out)
{
    return session.TakePackets(out);
}

TEST(RtpSessionTest, PacketsTravelWithOneSsrcConsecutiveSequenceAndTimestampSteps)
{
    RtpSession a, b;
    ASSERT_NE(CreateOnFreePair(a), 0);
    const uint16_t bPort = CreateOnFreePair(b);
    ASSERT_NE(bPort, 0);
    ASSERT_EQ(a.AddDestination({kLoopback, bPort}), 0);
    a.SetDefaultPayloadType(0);
    a.SetDefaultTimestampIncrement(160);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(a.SendPacket(Payload(static_cast<uint8_t>(i)).data(), 160), 0);
    std::vector<RtpReceivedPacket> got;
    rtp_test::WaitForPackets([&] { return Take(b, got); }, 10, 2000);
    ASSERT_EQ(got.size(), 10u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].ssrc, a.GetLocalSsrc());
        EXPECT_EQ(got[i].payloadType, 0);
        EXPECT_EQ(got[i].sequence, static_cast<uint16_t>(got[0].sequence + i));
        EXPECT_EQ(got[i].timestamp, got[0].timestamp + 160u * i);
        EXPECT_EQ(got[i].payload, Payload(static_cast<uint8_t>(i)));
    }
    EXPECT_EQ(a.GetPacketsSent(), 10u);
    EXPECT_EQ(b.GetSourceCount(), 1u);
}

TEST(RtpSessionTest, EachSessionDrawsItsOwnSsrcSequenceAndTimestamp)
{
    RtpSession a, b;
    ASSERT_NE(CreateOnFreePair(a), 0);
    ASSERT_NE(CreateOnFreePair(b), 0);
    EXPECT_NE(a.GetLocalSsrc(), b.GetLocalSsrc());
    EXPECT_NE(a.GetCname(), b.GetCname());
    EXPECT_EQ(a.GetCname().size(), 24u);
}

// Hand-made RTP from a raw socket: what the receiving session makes of sequences.
TEST(RtpSessionTest, SourceValidationTable)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> sequences;
        std::vector<uint16_t> delivered;
    };
    const Case cases[] = {
        {"two in sequence validate both", {100, 101, 102}, {100, 101, 102}},
        {"a lone packet waits for its successor", {100}, {}},
        {"a break during probation starts over", {100, 300, 301}, {300, 301}},
        {"wrap of the sequence number", {65534, 65535, 0, 1}, {65534, 65535, 0, 1}},
        {"a huge jump is dropped until it repeats", {10, 11, 30000, 12}, {10, 11, 12}},
        {"a restart is accepted after two in a row", {10, 11, 30000, 30001, 30002}, {10, 11, 30001, 30002}},
        {"a duplicate is delivered for the jitter buffer to refuse", {10, 11, 11, 12}, {10, 11, 11, 12}},
    };
    for (const Case& c : cases) {
        RtpSession session;
        const uint16_t port = CreateOnFreePair(session);
        ASSERT_NE(port, 0);
        RawUdp peer;
        ASSERT_TRUE(peer.Ok());
        for (uint16_t seq : c.sequences) {
            Bytes packet(12 + 4, 0x55);
            RtpPacket::WriteHeader(packet.data(), packet.size(), false, 0, seq, 1000u + seq * 160u, 0x1234);
            ASSERT_TRUE(peer.SendTo(port, packet));
        }
        std::vector<RtpReceivedPacket> got;
        rtp_test::WaitForPackets([&] { return Take(session, got); }, c.delivered.size(), 1000);
        // Give strays a moment to show up.
        ::usleep(20000);
        Take(session, got);
        std::vector<uint16_t> sequences;
        for (const auto& p : got)
            sequences.push_back(p.sequence);
        EXPECT_EQ(sequences, c.delivered) << c.name;
    }
}

TEST(RtpSessionTest, MalformedDatagramsAndOurOwnSsrcAreDropped)
{
    RtpSession session;
    const uint16_t port = CreateOnFreePair(session);
    ASSERT_NE(port, 0);
    RawUdp peer;
    std::vector<Bytes> junk = {
        {0x80},
        {0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9},                // version 1
        {0x8F, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9},                // CSRCs past the end
        {0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 1, 2, 3, 99},  // padding past the payload
    };
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        Bytes own(16, 0);
        RtpPacket::WriteHeader(own.data(), own.size(), false, 0, seq, 0, session.GetLocalSsrc());
        junk.push_back(own);
    }
    for (const Bytes& datagram : junk)
        ASSERT_TRUE(peer.SendTo(port, datagram));
    ::usleep(50000);
    std::vector<RtpReceivedPacket> got;
    EXPECT_EQ(session.TakePackets(got), 0u);
    EXPECT_EQ(session.GetSourceCount(), 0u);
}

TEST(RtpSessionTest, AcceptListDropsOtherAddresses)
{
    RtpSession session;
    const uint16_t port = CreateOnFreePair(session);
    ASSERT_NE(port, 0);
    RawUdp allowed, other;
    session.SetReceiveMode(RtpTransmitter::kAcceptSome);
    session.AddToAcceptList({kLoopback, allowed.Port()});
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        Bytes packet(16, 0);
        RtpPacket::WriteHeader(packet.data(), packet.size(), false, 0, seq, seq * 160u, 0x77);
        ASSERT_TRUE(other.SendTo(port, packet));
        RtpPacket::WriteHeader(packet.data(), packet.size(), false, 0, seq, seq * 160u, 0x88);
        ASSERT_TRUE(allowed.SendTo(port, packet));
    }
    std::vector<RtpReceivedPacket> got;
    rtp_test::WaitForPackets([&] { return Take(session, got); }, 3, 1000);
    ::usleep(20000);
    Take(session, got);
    ASSERT_EQ(got.size(), 3u);
    for (const auto& p : got)
        EXPECT_EQ(p.ssrc, 0x88u);
}

// What leaves an SRTP session: the packet grows by the tag, and the payload is not in the clear.
TEST(RtpSessionTest, SrtpPacketSizesByTagLength)
{
    struct Case {
        int tagLength;
        size_t rtpSize;
    };
    for (const Case& c : {Case{10, 182}, Case{4, 176}}) {
        RtpSession session;
        ASSERT_NE(CreateOnFreePair(session), 0);
        const Bytes local = Key(1), remote = Key(101);
        ASSERT_EQ(session.GetTransmitter().SetupSrtp(session.GetLocalSsrc(), remote.data(), local.data(), 30,
                                                     c.tagLength),
                  0);
        RawUdp sink;
        ASSERT_EQ(session.AddDestination({kLoopback, sink.Port()}), 0);
        const Bytes payload = Payload(0x5A);
        ASSERT_EQ(session.SendPacket(payload.data(), payload.size(), 0, false, 160), 0);
        const Bytes wire = sink.Receive(1000);
        EXPECT_EQ(wire.size(), c.rtpSize) << c.tagLength;
        EXPECT_EQ(std::search(wire.begin(), wire.end(), payload.begin(), payload.begin() + 16), wire.end());
    }
}

TEST(RtpSessionTest, RtcpIsProtectedAsSrtcp)
{
    RtpSession session;
    ASSERT_NE(CreateOnFreePair(session), 0);
    const Bytes local = Key(1), remote = Key(101);
    ASSERT_EQ(session.GetTransmitter().SetupSrtp(session.GetLocalSsrc(), remote.data(), local.data(), 30, 4), 0);
    // A sink pair: RTP on an even port, RTCP on the next.
    std::unique_ptr<RawUdp> rtpSink, rtcpSink;
    for (int attempt = 0; attempt < 50 && !(rtcpSink && rtcpSink->Ok()); ++attempt) {
        rtpSink = std::make_unique<RawUdp>(rtp_test::PickEvenPort());
        if (rtpSink->Ok())
            rtcpSink = std::make_unique<RawUdp>(static_cast<uint16_t>(rtpSink->Port() + 1));
    }
    ASSERT_TRUE(rtcpSink && rtcpSink->Ok());
    ASSERT_EQ(session.AddDestination({kLoopback, rtpSink->Port()}), 0);
    const Bytes payload = Payload(0x11);
    ASSERT_EQ(session.SendPacket(payload.data(), payload.size(), 0, false, 160), 0);
    const std::string cname = session.GetCname();
    session.BYEDestroy(0, "");
    const Bytes wire = rtcpSink->Receive(1000);
    // SR (28) + SDES with a 24-character CNAME (36) + BYE (8), then the
    // SRTCP index with its E bit (4) and the 80-bit tag (10).
    ASSERT_EQ(wire.size(), 72u + 4u + 10u);
    EXPECT_EQ(wire[0], 0x80);  // the first header stays readable
    EXPECT_EQ(wire[1], kRtcpSenderReport);
    EXPECT_NE(wire[72] & 0x80, 0) << "E bit: encrypted";
    EXPECT_EQ(std::search(wire.begin(), wire.end(), cname.begin(), cname.end()), wire.end());
}

TEST(RtpSessionTest, SrtpBetweenSessionsDropsInjectedPlainPackets)
{
    RtpSession a, b;
    const uint16_t aPort = CreateOnFreePair(a);
    const uint16_t bPort = CreateOnFreePair(b);
    ASSERT_NE(aPort, 0);
    ASSERT_NE(bPort, 0);
    const Bytes aKey = Key(1), bKey = Key(101);
    ASSERT_EQ(a.GetTransmitter().SetupSrtp(a.GetLocalSsrc(), bKey.data(), aKey.data(), 30, 10), 0);
    ASSERT_EQ(b.GetTransmitter().SetupSrtp(b.GetLocalSsrc(), aKey.data(), bKey.data(), 30, 10), 0);
    a.AddDestination({kLoopback, bPort});

    RawUdp attacker;
    for (uint16_t seq = 1; seq <= 5; ++seq) {
        Bytes forged(12 + 160, 0x66);
        RtpPacket::WriteHeader(forged.data(), forged.size(), false, 0, seq, seq * 160u, 0xBAD);
        ASSERT_TRUE(attacker.SendTo(bPort, forged));
    }
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(a.SendPacket(Payload(static_cast<uint8_t>(i)).data(), 160, 0, false, 160), 0);
    std::vector<RtpReceivedPacket> got;
    rtp_test::WaitForPackets([&] { return Take(b, got); }, 5, 2000);
    ::usleep(20000);
    Take(b, got);
    ASSERT_EQ(got.size(), 5u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].ssrc, a.GetLocalSsrc());
        EXPECT_EQ(got[i].payload, Payload(static_cast<uint8_t>(i)));
    }
    EXPECT_EQ(b.GetTransmitter().GetUnprotectFailures(), 5u);
    EXPECT_EQ(b.GetSourceCount(), 1u);
}

TEST(RtpSessionTest, WrongKeysDeliverNothing)
{
    RtpSession a, b;
    ASSERT_NE(CreateOnFreePair(a), 0);
    const uint16_t bPort = CreateOnFreePair(b);
    ASSERT_NE(bPort, 0);
    const Bytes aKey = Key(1), bKey = Key(101), wrong = Key(50);
    ASSERT_EQ(a.GetTransmitter().SetupSrtp(a.GetLocalSsrc(), bKey.data(), aKey.data(), 30, 10), 0);
    ASSERT_EQ(b.GetTransmitter().SetupSrtp(b.GetLocalSsrc(), wrong.data(), bKey.data(), 30, 10), 0);
    a.AddDestination({kLoopback, bPort});
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(a.SendPacket(Payload(1).data(), 160, 0, false, 160), 0);
    rtp_test::WaitForPackets([&] { return static_cast<size_t>(b.GetTransmitter().GetUnprotectFailures()); }, 5, 2000);
    std::vector<RtpReceivedPacket> got;
    EXPECT_EQ(b.TakePackets(got), 0u);
    EXPECT_EQ(b.GetSourceCount(), 0u);
}

TEST(RtpSessionTest, FailedSrtpSetUpBlocksMediaInsteadOfSendingClear)
{
    RtpSession session;
    ASSERT_NE(CreateOnFreePair(session), 0);
    const Bytes key = Key(1);
    EXPECT_EQ(session.GetTransmitter().SetupSrtp(session.GetLocalSsrc(), key.data(), key.data(), 30, 7), -1);
    RawUdp sink;
    session.AddDestination({kLoopback, sink.Port()});
    EXPECT_EQ(session.SendPacket(Payload(1).data(), 160, 0, false, 160), -1);
    EXPECT_TRUE(sink.Receive(100).empty());
}

// The type-of-service byte as the receiver sees it.
int ReceivedTos(const RawUdp& sink)
{
    int on = 1;
    ::setsockopt(sink.Fd(), IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
    pollfd fd{sink.Fd(), POLLIN, 0};
    if (::poll(&fd, 1, 1000) <= 0)
        return -1;
    uint8_t data[2048];
    iovec io{data, sizeof data};
    alignas(cmsghdr) char control[64];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(sink.Fd(), &message, 0) < 0)
        return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS)
            return *reinterpret_cast<const uint8_t*>(CMSG_DATA(c));
    return -1;
}

TEST(RtpSessionTest, DscpSetsTheTypeOfServiceByte)
{
    struct Case {
        int tos;
        int setResult;
        int seen;
    };
    for (const Case& c : {Case{46 * 4, 0, 0xB8}, Case{-1, -1, 0}}) {
        RtpSession session;
        ASSERT_NE(CreateOnFreePair(session), 0);
        EXPECT_EQ(session.GetTransmitter().SetRtpTos(c.tos), c.setResult);
        RawUdp sink;
        session.AddDestination({kLoopback, sink.Port()});
        ASSERT_EQ(session.SendPacket(Payload(1).data(), 160, 0, false, 160), 0);
        EXPECT_EQ(ReceivedTos(sink), c.seen) << c.tos;
    }
    RtpTransmitter unopened;
    EXPECT_EQ(unopened.SetRtpTos(184), -1);
    EXPECT_EQ(unopened.SetRtcpTos(184), -1);
}

TEST(RtpSessionTest, ByeRemovesTheSource)
{
    RtpSession a, b;
    const uint16_t aPort = CreateOnFreePair(a);
    const uint16_t bPort = CreateOnFreePair(b);
    ASSERT_NE(aPort, 0);
    ASSERT_NE(bPort, 0);
    a.AddDestination({kLoopback, bPort});
    for (int i = 0; i < 3; ++i)
        a.SendPacket(Payload(1).data(), 160, 0, false, 160);
    std::vector<RtpReceivedPacket> got;
    rtp_test::WaitForPackets([&] { return Take(b, got); }, 3, 1000);
    ASSERT_EQ(b.GetSourceCount(), 1u);
    a.BYEDestroy(0, "");
    EXPECT_TRUE(rtp_test::WaitForPackets([&] { return b.GetSourceCount() == 0 ? size_t{1} : size_t{0}; }, 1, 1000) == 1);
    EXPECT_EQ(b.GetRtcpReceived(), 1u);
}

// A session that reads its datagrams some time after they came dates each
// by its arrival at the socket, so the interarrival jitter it reports is
// what it would be had it woken for each datagram.
TEST(RtpSessionTest, DatagramsReadLateKeepTheirArrivalTimes)
{
    RtpSession session;
    const uint16_t port = CreateOnFreePair(session, {}, false);
    ASSERT_NE(port, 0);
    RawUdp peer;
    ASSERT_TRUE(peer.Ok());
    constexpr uint32_t kSsrc = 0x1234;
    auto micros = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // When the send began and how long it took, in microseconds (on 127.0.0.1
    // the datagram arrives within the send).
    struct Sent {
        int64_t at = 0;
        int64_t took = 0;
    };
    auto send = [&](uint16_t sequence, uint32_t timestamp) {
        Bytes packet(12 + 160, 0x55);
        RtpPacket::WriteHeader(packet.data(), packet.size(), false, 0, sequence, timestamp, kSsrc);
        Sent sent{micros(), 0};
        EXPECT_TRUE(peer.SendTo(port, packet));
        sent.took = micros() - sent.at;
        return sent;
    };
    // Two in a row make the source valid; the third follows after a pause and
    // carries the RTP time of that pause, so its transit time is the second's.
    send(10, 1000);
    const Sent second = send(11, 1160);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the pause itself is what is measured
    const int64_t thirdAt = micros();
    const uint32_t pause = static_cast<uint32_t>((thirdAt - second.at) * 8 / 1000);
    const Sent third = send(12, 1160 + pause);

    // All three are read at once, well after they came.
    EXPECT_EQ(session.Service(0, false), 3);
    std::vector<RtpReceivedPacket> got;
    ASSERT_EQ(session.TakePackets(got), 3u);
    EXPECT_GE(got[2].arrivalMs - got[1].arrivalMs, 40);
    // Dated by the read, the pause would look like jitter of pause/16 (20
    // units and more). Dated by arrival, what is left is the millisecond
    // rounding of both arrivals and how long the sends took (8 units a millisecond).
    const double slackMs = static_cast<double>(std::max(second.took, third.took + (third.at - thirdAt))) / 1000.0 + 2.0;
    EXPECT_GE(session.GetJitter(kSsrc), 0.0);
    EXPECT_LE(session.GetJitter(kSsrc), 8.0 * slackMs / 16.0 + 1.0) << "pause " << pause;
}

// While another thread takes the RTP datagrams in, the session's own wait
// reads the reports only; the RTP taker empties its socket in batches and
// leaves the reports alone.
TEST(RtpSessionTest, ReportsAndRtpAreTakenInApartWhenAnotherThreadTakesTheRtp)
{
    RtpSession session;
    const uint16_t port = CreateOnFreePair(session, {}, false);
    ASSERT_NE(port, 0);
    RawUdp peer;
    ASSERT_TRUE(peer.Ok());
    // More than one batch of RTP, then an empty receiver report.
    constexpr int kRtpCount = 9;
    for (int i = 0; i < kRtpCount; ++i) {
        Bytes packet(12 + 160, 0x55);
        RtpPacket::WriteHeader(packet.data(), packet.size(), false, 0, static_cast<uint16_t>(100 + i),
                               static_cast<uint32_t>(160 * i), 0x4321);
        ASSERT_TRUE(peer.SendTo(port, packet));
    }
    const Bytes report = {0x80, 201, 0x00, 0x01, 0x00, 0x00, 0x43, 0x21};
    ASSERT_TRUE(peer.SendTo(static_cast<uint16_t>(port + 1), report));

    EXPECT_EQ(session.ServiceReports(1000), 1);
    EXPECT_EQ(session.GetRtcpReceived(), 1u);
    EXPECT_EQ(session.GetRtpReceived(), 0u);

    EXPECT_EQ(session.TakeRtpDatagrams(), kRtpCount);
    EXPECT_EQ(session.GetRtpReceived(), static_cast<uint64_t>(kRtpCount));
    EXPECT_EQ(session.TakeRtpDatagrams(), 0);
    std::vector<RtpReceivedPacket> got;
    EXPECT_EQ(session.TakePackets(got), static_cast<size_t>(kRtpCount));
}

TEST(RtpSessionTest, SecondCreateOnTakenPortsFails)
{
    RtpSession a, b;
    const uint16_t port = CreateOnFreePair(a);
    ASSERT_NE(port, 0);
    EXPECT_EQ(b.Create({}, port), -1);
    EXPECT_EQ(a.Create({}, port), -1);
    EXPECT_EQ(b.SendPacket("x", 1), -1);
}

// What an exhausted port pool hands out is no port, and neither is the last one.
TEST(RtpSessionTest, PortsZeroAnd65535AreRefused)
{
    for (uint16_t port : {uint16_t{0}, uint16_t{65535}}) {
        RtpSession session;
        EXPECT_EQ(session.Create({}, port), -1) << port;
        EXPECT_FALSE(session.IsActive());
    }
}

}  // namespace
