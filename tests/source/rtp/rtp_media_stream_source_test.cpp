// The RTP media stream on 127.0.0.1, driven in simulated time: what it sends
// per frame, telephone events, what it plays out (and what not), muting, the
// recorder taps, a lossy relay, SRTP between two streams, and its life cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "audio/clock_followers.h"
#include "audio/virtual_audio.h"
#include "codecs/codec_ulaw.h"
#include "heap_counter.h"
#include "log_capture.h"
#include "rtp/rtcp_packet.h"
#include "rtp/rtp_packet.h"
#include "sdp/sdp_crypto_attr.h"
#include "source/dsp/signal_test_util.h"
#include "source/rtp/rtp_stream_test_support.h"

namespace {

using namespace VlmMedia;
using namespace rtp_stream_test;
using rtp_test::RawUdp;
using Bytes = std::vector<uint8_t>;

const uint8_t* AsBytes(const int16_t* samples)
{
    return reinterpret_cast<const uint8_t*>(samples);
}

// One packet as it left the stream.
struct Wire {
    RtpPacket header;
    Bytes payload;
};

std::vector<Wire> Drain(const RawUdp& sink, int firstWaitMs = 1000)
{
    std::vector<Wire> out;
    for (int wait = firstWaitMs;; wait = 100) {
        Bytes datagram = sink.Receive(wait);
        if (datagram.empty())
            return out;
        Wire w;
        if (!RtpPacket::Parse(datagram.data(), datagram.size(), w.header))
            continue;
        w.payload.assign(w.header.payload, w.header.payload + w.header.payloadLength);
        w.header.payload = nullptr;
        out.push_back(std::move(w));
    }
}

Bytes EncodeUlaw(const int16_t* pcm)
{
    CodecUlaw codec;
    Bytes out(kFrameSamples);
    int samples = kFrameSamples;
    int room = kFrameSamples;
    codec.Encode(samples, pcm, room, out.data());
    return out;
}

// Runs `stream` for one 20 ms frame of the clock, one pass per millisecond.
void RunFrame(ManualClock& clock, RtpMediaStreamSource& stream)
{
    for (int ms = 0; ms < 20; ++ms) {
        ++clock.now;
        stream.RunOnce();
    }
}

TEST(RtpMediaStreamSourceTest, SendsOneFramePerIntervalOnlyWhileCaptureIsFed)
{
    ManualClock clock;
    CodecUlaw codec;
    RawUdp sink;
    ASSERT_TRUE(sink.Ok());
    auto stream = OpenStream(codec, sink.Port(), {.direction = 1, .clock = &clock});
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->Start(), 0);
    const std::vector<int16_t> tone = Tone(kFrameSamples * 11, 440.0);

    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(stream->Write(AsBytes(&tone[i * kFrameSamples]), kFrameBytes), 0);
        RunFrame(clock, *stream);
    }
    const std::vector<Wire> first = Drain(sink);
    // Five frames without capture: nothing goes out, and no time passes on the wire.
    for (int i = 0; i < 5; ++i)
        RunFrame(clock, *stream);
    // Half a frame is not a frame.
    ASSERT_EQ(stream->Write(AsBytes(&tone[10 * kFrameSamples]), kFrameBytes / 2), 0);
    RunFrame(clock, *stream);
    EXPECT_TRUE(Drain(sink, 100).empty());
    ASSERT_EQ(stream->Write(AsBytes(&tone[10 * kFrameSamples + kFrameSamples / 2]), kFrameBytes / 2), 0);
    RunFrame(clock, *stream);
    const std::vector<Wire> last = Drain(sink);

    ASSERT_EQ(first.size(), 10u);
    ASSERT_EQ(last.size(), 1u);
    std::vector<Wire> all = first;
    all.push_back(last.front());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].header.payloadType, 0);
        EXPECT_FALSE(all[i].header.marker);
        EXPECT_EQ(all[i].header.ssrc, stream->GetSession().GetLocalSsrc());
        EXPECT_EQ(all[i].header.sequence, static_cast<uint16_t>(all[0].header.sequence + i));
        EXPECT_EQ(all[i].header.timestamp, all[0].header.timestamp + 160u * i);
        EXPECT_EQ(all[i].payload, EncodeUlaw(&tone[i * kFrameSamples]));
    }
}

// Worked example: 8000 Hz, 20 ms frames, a key of 120 ms. The event starts
// after the fourth audio packet; the next audio packet comes 160 + 960 later
// on the RTP clock, with or without a negotiated event type.
TEST(RtpMediaStreamSourceTest, TelephoneEventTable)
{
    struct Case {
        const char* name;
        uint8_t eventType;
        size_t eventPackets;
    };
    for (const Case& c : {Case{"negotiated", 101, 8}, Case{"none negotiated", 255, 0}}) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        CodecUlaw codec;
        RawUdp sink;
        auto stream = OpenStream(codec, sink.Port(), {.direction = 1, .eventPayloadType = c.eventType, .clock = &clock});
        ASSERT_TRUE(stream);
        ASSERT_EQ(stream->Start(), 0);
        const std::vector<int16_t> tone = Tone(kFrameSamples * 15, 440.0);
        for (int i = 0; i < 15; ++i) {
            stream->Write(AsBytes(&tone[i * kFrameSamples]), kFrameBytes);
            if (i == 3) {
                ASSERT_EQ(stream->SendDtmf(5, 120), 0);
            }
            RunFrame(clock, *stream);
        }
        const std::vector<Wire> wire = Drain(sink);
        std::vector<Wire> audio, events;
        for (const Wire& w : wire)
            (w.header.payloadType == 0 ? audio : events).push_back(w);
        // Frames 4 to 8 are taken while the event plays and not sent.
        ASSERT_EQ(audio.size(), 10u);
        ASSERT_EQ(events.size(), c.eventPackets);
        for (size_t i = 1; i < wire.size(); ++i)
            EXPECT_EQ(wire[i].header.sequence, static_cast<uint16_t>(wire[i - 1].header.sequence + 1));
        EXPECT_EQ(audio[4].header.timestamp - audio[3].header.timestamp, 160u + 960u);
        EXPECT_EQ(audio[5].header.timestamp - audio[4].header.timestamp, 160u);
        if (c.eventPackets == 0)
            continue;
        EXPECT_EQ(wire[3].header.payloadType, 0) << "the audio of the frame the key arrived in goes first";
        const uint16_t durations[] = {160, 320, 480, 640, 800, 960, 960, 960};
        for (size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            const bool end = i >= 5;
            EXPECT_EQ(events[i].header.payloadType, 101);
            EXPECT_EQ(events[i].header.marker, i == 0);
            EXPECT_EQ(events[i].header.timestamp, audio[3].header.timestamp + 160u) << "one timestamp per event";
            const Bytes expected = {5, static_cast<uint8_t>(end ? 0x8A : 0x0A), static_cast<uint8_t>(durations[i] >> 8),
                                    static_cast<uint8_t>(durations[i] & 0xFF)};
            EXPECT_EQ(events[i].payload, expected);
        }
    }
}

TEST(RtpMediaStreamSourceTest, RefusalsTable)
{
    struct Case {
        uint32_t direction;
        bool started;
        int read, write, dtmf;
    };
    const Case cases[] = {
        {0, false, -2, -2, -2}, {0, true, 0, -2, -2}, {1, false, -2, -2, -2},
        {1, true, -2, 0, 0},    {2, false, -2, -2, -2}, {2, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << (c.started ? " started" : " stopped"));
        ManualClock clock;
        CodecUlaw codec;
        auto stream = OpenStream(codec, 9, {.direction = c.direction, .clock = &clock});
        ASSERT_TRUE(stream);
        if (c.started)
            stream->Start();
        std::vector<int16_t> block(kFrameSamples, 1);
        uint32_t length = kFrameBytes;
        EXPECT_EQ(stream->Read(reinterpret_cast<uint8_t*>(block.data()), &length), c.read);
        EXPECT_EQ(stream->Write(AsBytes(block.data()), kFrameBytes), c.write);
        EXPECT_EQ(stream->SendDtmf(1, 120), c.dtmf);
        EXPECT_EQ(stream->SendDtmf(1, 0), -2);
        // Missing buffers and empty lengths are refused whatever the state.
        length = 0;
        EXPECT_EQ(stream->Read(reinterpret_cast<uint8_t*>(block.data()), &length), -2);
        EXPECT_EQ(stream->Read(nullptr, &length), -2);
        EXPECT_EQ(stream->Read(reinterpret_cast<uint8_t*>(block.data()), nullptr), -2);
        EXPECT_EQ(stream->Write(nullptr, kFrameBytes), -2);
        EXPECT_EQ(stream->Write(AsBytes(block.data()), 0), -2);
    }
}

TEST(RtpMediaStreamSourceTest, LifeCycle)
{
    CodecUlaw codec;
    // RTP on an even port and RTCP on the next: a port of the pair that another
    // test holds just means trying another pair.
    std::unique_ptr<RawUdp> rtpPair, rtcpPair;
    for (int attempt = 0; attempt < 50 && !(rtcpPair && rtcpPair->Ok()); ++attempt) {
        rtpPair = std::make_unique<RawUdp>(rtp_test::PickEvenPort());
        if (rtpPair->Ok())
            rtcpPair = std::make_unique<RawUdp>(static_cast<uint16_t>(rtpPair->Port() + 1));
    }
    ASSERT_TRUE(rtcpPair && rtcpPair->Ok()) << "no free port pair for the sinks";
    RawUdp& rtpSink = *rtpPair;
    RawUdp& rtcpSink = *rtcpPair;
    uint16_t port = 0;
    auto stream = OpenStream(codec, rtpSink.Port(), {}, &port);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->IsOpened());
    EXPECT_EQ(stream->Open(), -2) << "a second Open";

    // Its ports are taken now: another stream on them cannot open.
    auto other = MakeStream(codec, port, rtpSink.Port(), {});
    EXPECT_EQ(other->Open(), -2);
    EXPECT_FALSE(other->IsOpened());
    EXPECT_EQ(other->Close(), -2);

    // An exhausted port pool gives 0: no stream rather than one on a port nobody was told of.
    auto unported = MakeStream(codec, 0, rtpSink.Port(), {});
    EXPECT_EQ(unported->Open(), -2);

    // No codec, no stream.
    RtpMediaStreamSource noCodec(2, nullptr, 8000, rtp_test::PickEvenPort(), 0, 101, rtp_test::kLoopback, 9, false, 10,
                                 nullptr, nullptr, -1, -1);
    EXPECT_EQ(noCodec.Open(), -2);

    // Start and Stop alternate while opened; each Start sends again.
    const std::vector<int16_t> tone = Tone(kFrameSamples, 440.0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(stream->Start(), 0);
        EXPECT_TRUE(stream->IsStarted());
        for (int i = 0; i < 3; ++i)
            stream->Write(AsBytes(tone.data()), kFrameBytes);
        EXPECT_FALSE(rtpSink.Receive(2000).empty()) << "round " << round;
        ASSERT_EQ(stream->Stop(), 0);
        EXPECT_FALSE(stream->IsStarted());
        while (!rtpSink.Receive(100).empty()) {
        }
    }

    // Close ends the session with a BYE that names the stream's source.
    const uint32_t ssrc = stream->GetSession().GetLocalSsrc();
    ASSERT_EQ(stream->Close(), 0);
    EXPECT_EQ(stream->Close(), -2);
    bool sawBye = false;
    for (Bytes datagram = rtcpSink.Receive(2000); !datagram.empty(); datagram = rtcpSink.Receive(200)) {
        RtcpCompound compound;
        ASSERT_TRUE(RtcpCompound::Parse(datagram.data(), datagram.size(), compound));
        if (std::find(compound.byeSources.begin(), compound.byeSources.end(), ssrc) != compound.byeSources.end())
            sawBye = true;
    }
    EXPECT_TRUE(sawBye);
    // The ports are free again.
    auto again = MakeStream(codec, port, rtpSink.Port(), {});
    EXPECT_EQ(again->Open(), 0);
}

// A peer that sends comfort noise and telephone events beside its audio,
// each with the audio's timestamp: only the audio is played.
TEST(RtpMediaStreamSourceTest, PlaysOnlyItsOwnPayloadTypeAfterAFullFirstBlock)
{
    ManualClock clock;
    CodecUlaw codec;
    RawUdp peer;
    auto stream = OpenStream(codec, peer.Port(), {.direction = 0, .clock = &clock});
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->Start(), 0);
    const uint16_t port = stream->GetSession().GetTransmitter().GetPortBase();
    std::mt19937 random(7);
    uint16_t sequence = 1000;
    uint32_t timestamp = 80000;
    uint64_t sent = 0;
    std::vector<int16_t> played;
    int emptyReads = 0;
    for (int frame = 0; frame < 100; ++frame) {
        const std::vector<int16_t> pcm = Tone(kFrameSamples, 440.0, 8000.0, frame * kFrameSamples);
        Bytes noise(12 + 160), event(12 + 4, 0x05), audio(12 + 160);
        for (size_t i = 12; i < noise.size(); ++i)
            noise[i] = static_cast<uint8_t>(random());
        RtpPacket::WriteHeader(noise.data(), noise.size(), false, 13, sequence++, timestamp, 0x5151);
        RtpPacket::WriteHeader(event.data(), event.size(), false, 101, sequence++, timestamp, 0x5151);
        RtpPacket::WriteHeader(audio.data(), audio.size(), false, 0, sequence++, timestamp, 0x5151);
        const Bytes encoded = EncodeUlaw(pcm.data());
        std::copy(encoded.begin(), encoded.end(), audio.begin() + 12);
        for (const Bytes* p : {&noise, &event, &audio})
            ASSERT_TRUE(peer.SendTo(port, *p));
        sent += 3;
        ASSERT_TRUE(WaitForRtp(*stream, sent));
        timestamp += 160;
        RunFrame(clock, *stream);
        std::vector<int16_t> block(kFrameSamples, 0);
        uint32_t length = kFrameBytes;
        ASSERT_EQ(stream->Read(reinterpret_cast<uint8_t*>(block.data()), &length), 0);
        if (length == 0) {
            EXPECT_TRUE(played.empty()) << "only the first reads wait for a full block";
            ++emptyReads;
            continue;
        }
        ASSERT_EQ(length, kFrameBytes);
        played.insert(played.end(), block.begin(), block.end());
    }
    EXPECT_GE(emptyReads, 2) << "the jitter buffer holds the first frames back";
    ASSERT_GE(played.size(), 80u * kFrameSamples);
    const size_t tail = 8000;
    EXPECT_GT(signal_test::ToneSnrDb(&played[played.size() - tail], tail, 440.0, 8000.0), 30.0);
    EXPECT_EQ(stream->GetSession().GetTrackingState(), SmartRtpSession::kLocked);
}

TEST(RtpMediaStreamSourceTest, MutedStreamsSendAndPlaySilence)
{
    ManualClock clock;
    CodecUlaw codecA, codecB;
    StreamPair pair;
    ASSERT_TRUE(OpenPair(codecA, codecB, {.direction = 1, .clock = &clock}, {.direction = 0, .clock = &clock}, pair));
    pair.a->Start();
    pair.b->Start();
    struct Phase {
        const char* name;
        bool muteSender, muteReceiver;
        bool silent;
    };
    uint64_t sent = 0;
    int64_t offset = 0;
    for (const Phase& p : {Phase{"sender muted", true, false, true}, Phase{"receiver muted", false, true, true},
                           Phase{"neither", false, false, false}}) {
        SCOPED_TRACE(p.name);
        p.muteSender ? pair.a->Mute() : pair.a->Unmute();
        p.muteReceiver ? pair.b->Mute() : pair.b->Unmute();
        double energy = 0;
        for (int frame = 0; frame < 30; ++frame, offset += kFrameSamples) {
            const std::vector<int16_t> pcm = Tone(kFrameSamples, 440.0, 8000.0, offset);
            EXPECT_EQ(pair.a->Write(AsBytes(pcm.data()), kFrameBytes), p.muteSender ? -2 : 0);
            for (int ms = 0; ms < 20; ++ms) {
                ++clock.now;
                pair.a->RunOnce();
                sent = pair.a->GetSession().GetPacketsSent();
                ASSERT_TRUE(WaitForRtp(*pair.b, sent));
                pair.b->RunOnce();
            }
            std::vector<int16_t> block(kFrameSamples, 0);
            uint32_t length = kFrameBytes;
            pair.b->Read(reinterpret_cast<uint8_t*>(block.data()), &length);
            // The first frames of a phase still carry the last one's audio.
            if (frame >= 10)
                for (int16_t s : block)
                    energy += static_cast<double>(s) * s;
        }
        EXPECT_EQ(energy == 0.0, p.silent);
    }
}

// Both streams send a tone of their own; the recorder sits on stream A.
TEST(RtpMediaStreamSourceTest, RecorderTapTable)
{
    struct Case {
        const char* name;
        uint32_t mode;
        double sentShare;      // minimum share of 440 Hz (what A sends) in the recording
        double receivedShare;  // minimum share of 1000 Hz (what A receives)
        bool empty;
    };
    const Case cases[] = {
        {"sent audio only", 1, 0.9, 0.0, false},
        {"received audio only", 2, 0.0, 0.9, false},
        {"both mixed", 0, 0.2, 0.2, false},
        {"an unknown mode records nothing", 7, 0.0, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        CodecUlaw codecA, codecB;
        StreamPair pair;
        ASSERT_TRUE(OpenPair(codecA, codecB, {.clock = &clock}, {.clock = &clock}, pair));
        RecordingSink recording;
        pair.a->AttachRecorder(&recording, c.mode);
        pair.a->Start();
        pair.b->Start();
        std::vector<int16_t> sentByA;
        for (int frame = 0; frame < 50; ++frame) {
            const std::vector<int16_t> toneA = Tone(kFrameSamples, 440.0, 8000.0, frame * kFrameSamples);
            const std::vector<int16_t> toneB = Tone(kFrameSamples, 1000.0, 8000.0, frame * kFrameSamples);
            pair.a->Write(AsBytes(toneA.data()), kFrameBytes);
            pair.b->Write(AsBytes(toneB.data()), kFrameBytes);
            sentByA.insert(sentByA.end(), toneA.begin(), toneA.end());
            for (int ms = 0; ms < 20; ++ms) {
                ++clock.now;
                pair.a->RunOnce();
                pair.b->RunOnce();
                ASSERT_TRUE(WaitForRtp(*pair.b, pair.a->GetSession().GetPacketsSent()));
                ASSERT_TRUE(WaitForRtp(*pair.a, pair.b->GetSession().GetPacketsSent()));
            }
            std::vector<int16_t> block(kFrameSamples);
            uint32_t length = kFrameBytes;
            pair.a->Read(reinterpret_cast<uint8_t*>(block.data()), &length);
        }
        pair.a->DetachRecorder();
        const std::vector<int16_t> recorded = recording.Samples();
        if (c.empty) {
            EXPECT_TRUE(recorded.empty());
            continue;
        }
        ASSERT_GE(recorded.size(), 30u * kFrameSamples);
        if (c.mode == 1) {
            // The captured samples themselves, in order.
            EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), sentByA.begin()));
        }
        const double p440 = signal_test::ToneSnrDb(recorded.data(), static_cast<int>(recorded.size()), 440.0, 8000.0);
        const double p1000 = signal_test::ToneSnrDb(recorded.data(), static_cast<int>(recorded.size()), 1000.0, 8000.0);
        // SNR in dB of one tone against everything else -> that tone's share of the power.
        const double share440 = 1.0 / (1.0 + std::pow(10.0, -p440 / 10));
        const double share1000 = 1.0 / (1.0 + std::pow(10.0, -p1000 / 10));
        EXPECT_GE(share440, c.sentShare);
        EXPECT_GE(share1000, c.receivedShare);
        // Nothing more reaches the recorder after detaching.
        const int writes = recording.Writes();
        RunFrame(clock, *pair.a);
        EXPECT_EQ(recording.Writes(), writes);
    }
}

// Received audio piles up in its tap while nothing is captured: detaching
// a recorder that mixes both ends at once and drops the unmatched samples.
TEST(RtpMediaStreamSourceTest, DetachingWithOneSidedAudioEndsPromptly)
{
    ManualClock clock;
    CodecUlaw codecA, codecB;
    StreamPair pair;
    ASSERT_TRUE(OpenPair(codecA, codecB, {.clock = &clock}, {.clock = &clock}, pair));
    RecordingSink recording;
    pair.a->AttachRecorder(&recording, 0);
    pair.a->Start();
    pair.b->Start();
    for (int frame = 0; frame < 20; ++frame) {
        const std::vector<int16_t> tone = Tone(kFrameSamples, 1000.0, 8000.0, frame * kFrameSamples);
        pair.b->Write(AsBytes(tone.data()), kFrameBytes);
        for (int ms = 0; ms < 20; ++ms) {
            ++clock.now;
            pair.b->RunOnce();
            ASSERT_TRUE(WaitForRtp(*pair.a, pair.b->GetSession().GetPacketsSent()));
            pair.a->RunOnce();
        }
    }
    pair.a->DetachRecorder();
    EXPECT_TRUE(recording.Samples().empty());
    // A second detach, and a null recorder, change nothing.
    pair.a->DetachRecorder();
    pair.a->AttachRecorder(nullptr, 0);
    RunFrame(clock, *pair.a);
    EXPECT_EQ(recording.Writes(), 0);
}

// A relay between two streams that the test moves in simulated time: it
// drops some datagrams, holds each of the others for a while, and may inject
// its own. It forwards from its own socket, the address both streams signal.
class SimulatedRelay {
public:
    SimulatedRelay(double loss, int maxDelayMs, uint32_t seed) : m_loss(loss), m_delay(0, maxDelayMs), m_random(seed) {}

    bool Ok() const { return m_socket.Ok(); }
    uint16_t Port() const { return m_socket.Port(); }
    void SetTarget(uint16_t port) { m_target = port; }

    // Takes the `total` datagrams the sender has sent so far.
    bool Collect(uint64_t total, uint64_t now, const std::function<void(const Bytes&)>& inspect = {})
    {
        while (m_collected < total) {
            Bytes datagram = m_socket.Receive(3000);
            if (datagram.empty())
                return false;
            ++m_collected;
            if (inspect)
                inspect(datagram);
            if (m_uniform(m_random) < m_loss) {
                ++m_dropped;
                continue;
            }
            m_pending.emplace(now + static_cast<uint64_t>(m_delay(m_random)), std::move(datagram));
        }
        return true;
    }
    // Forwards what is due at `now`; returns the datagrams forwarded in all.
    uint64_t Deliver(uint64_t now)
    {
        while (!m_pending.empty() && m_pending.begin()->first <= now) {
            m_socket.SendTo(m_target, m_pending.begin()->second);
            m_pending.erase(m_pending.begin());
            ++m_forwarded;
        }
        return m_forwarded;
    }
    // Sends a datagram of its own, as if from the sender (not counted as forwarded).
    void Inject(const Bytes& datagram) { m_socket.SendTo(m_target, datagram); }
    uint64_t Dropped() const { return m_dropped; }

private:
    RawUdp m_socket;
    uint16_t m_target = 0;
    double m_loss;
    std::uniform_int_distribution<int> m_delay;
    std::uniform_real_distribution<double> m_uniform{0.0, 1.0};
    std::mt19937 m_random;
    std::multimap<uint64_t, Bytes> m_pending;
    uint64_t m_collected = 0;
    uint64_t m_forwarded = 0;
    uint64_t m_dropped = 0;
};

// One sender and one receiver through the relay; the receiver's device
// reads every 20 ms into blocks marked with a value no decoded sample takes.
struct RelayedCall {
    static constexpr int16_t kUnfilled = 23130;

    ManualClock clock;
    CodecUlaw sendCodec, receiveCodec;
    std::unique_ptr<RtpMediaStreamSource> sender, receiver;
    uint16_t receiverPort = 0;
    std::vector<int16_t> sent, played;
    bool firstBlock = false;

    bool Open(SimulatedRelay& relay, StreamOptions sending, StreamOptions receiving)
    {
        sending.direction = 1;
        sending.clock = &clock;
        receiving.direction = 0;
        receiving.clock = &clock;
        sender = OpenStream(sendCodec, relay.Port(), sending);
        receiver = OpenStream(receiveCodec, relay.Port(), receiving, &receiverPort);
        if (!sender || !receiver)
            return false;
        relay.SetTarget(receiverPort);
        sender->Start();
        receiver->Start();
        return true;
    }

    // Runs `frames` frames of a warbling tone through the relay.
    void Run(SimulatedRelay& relay, int frames, const std::function<void(const Bytes&)>& inspect = {})
    {
        const std::vector<int16_t> signal = Warble(frames * kFrameSamples);
        for (int frame = 0; frame < frames; ++frame) {
            const int16_t* pcm = &signal[static_cast<size_t>(frame) * kFrameSamples];
            sender->Write(AsBytes(pcm), kFrameBytes);
            sent.insert(sent.end(), pcm, pcm + kFrameSamples);
            for (int ms = 0; ms < 20; ++ms) {
                ++clock.now;
                sender->RunOnce();
                ASSERT_TRUE(relay.Collect(sender->GetSession().GetPacketsSent(), clock.now, inspect));
                ASSERT_TRUE(WaitForRtp(*receiver, relay.Deliver(clock.now)));
                receiver->RunOnce();
            }
            std::vector<int16_t> block(kFrameSamples, kUnfilled);
            uint32_t length = kFrameBytes;
            ASSERT_EQ(receiver->Read(reinterpret_cast<uint8_t*>(block.data()), &length), 0);
            if (length == 0 && !firstBlock)
                continue;
            firstBlock = true;
            played.insert(played.end(), block.begin(), block.end());
        }
    }

    // The longest run of samples the playout left unfilled, from sample `from` on.
    size_t LongestGap(size_t from) const
    {
        size_t longest = 0, run = 0;
        for (size_t i = from; i < played.size(); ++i) {
            run = played[i] == kUnfilled ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    }
};

TEST(RtpMediaStreamSourceTest, LossyJitteryRelayLeavesNoPlayoutGapLongerThanAFrame)
{
    SimulatedRelay relay(0.05, 40, 20240611);
    ASSERT_TRUE(relay.Ok());
    RelayedCall call;
    ASSERT_TRUE(call.Open(relay, {}, {}));
    const int frames = 1500;  // 30 s
    call.Run(relay, frames);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(relay.Dropped(), static_cast<uint64_t>(frames * 0.03));
    EXPECT_LT(relay.Dropped(), static_cast<uint64_t>(frames * 0.07));
    // After the first second the jitter buffer has settled.
    ASSERT_GT(call.played.size(), 8000u);
    EXPECT_LE(call.LongestGap(8000), static_cast<size_t>(kFrameSamples));
    // The audio is the sent one, in quarter seconds that a concealed loss
    // spoils now and then: the typical one matches closely.
    std::vector<double> matches;
    for (size_t start = 8000; start + 2000 <= call.played.size(); start += 8000)
        matches.push_back(BestCorrelation(call.sent, call.played, start, 2000, 2400));
    std::sort(matches.begin(), matches.end());
    EXPECT_GT(matches[matches.size() / 2], 0.95);
}

// SRTP between two streams, through a relay that sees every datagram and
// injects plain RTP from the signalled address.
TEST(RtpMediaStreamSourceTest, SrtpBetweenTwoStreamsHidesTheAudioAndDropsPlainRtp)
{
    for (int tagLength : {10, 4}) {
        SCOPED_TRACE(tagLength);
        Bytes senderKey(30), receiverKey(30);
        std::iota(senderKey.begin(), senderKey.end(), uint8_t{11});
        std::iota(receiverKey.begin(), receiverKey.end(), uint8_t{101});
        SimulatedRelay relay(0.0, 0, 1);
        ASSERT_TRUE(relay.Ok());
        RelayedCall call;
        StreamOptions sending{.srtp = true, .tagLength = tagLength, .localKey = senderKey.data(), .remoteKey = receiverKey.data()};
        StreamOptions receiving{.srtp = true, .tagLength = tagLength, .localKey = receiverKey.data(), .remoteKey = senderKey.data()};
        ASSERT_TRUE(call.Open(relay, sending, receiving));

        size_t datagrams = 0, wrongSize = 0, clear = 0;
        const auto inspect = [&](const Bytes& datagram) {
            ++datagrams;
            if (datagram.size() != 12 + 160 + static_cast<size_t>(tagLength))
                ++wrongSize;
            // The plaintext payload of the latest frame must not appear.
            const Bytes plain = EncodeUlaw(&call.sent[call.sent.size() - kFrameSamples]);
            if (std::search(datagram.begin(), datagram.end(), plain.begin(), plain.begin() + 16) != datagram.end())
                ++clear;
        };
        call.Run(relay, 100, inspect);
        ASSERT_FALSE(HasFatalFailure());

        // Plain RTP from the signalled address, in sequence with nothing: it fails authentication.
        for (uint16_t seq = 0; seq < 10; ++seq) {
            Bytes plain(12 + 160, 0x55);
            RtpPacket::WriteHeader(plain.data(), plain.size(), false, 0, seq, seq * 160u, 0xFEED);
            relay.Inject(plain);
        }
        ASSERT_TRUE(rtp_test::WaitForPackets(
                        [&] {
                            return call.receiver->GetSession().GetTransmitter().GetUnprotectFailures() >= 10 ? size_t{1}
                                                                                                              : size_t{0};
                        },
                        1, 3000) == 1);
        call.Run(relay, 50, inspect);
        ASSERT_FALSE(HasFatalFailure());

        EXPECT_EQ(datagrams, 150u);
        EXPECT_EQ(wrongSize, 0u);
        EXPECT_EQ(clear, 0u);
        EXPECT_EQ(call.receiver->GetSession().GetTransmitter().GetUnprotectFailures(), 10u);
        EXPECT_EQ(call.receiver->GetSession().GetSourceCount(), 1u) << "the injected source never got in";
        ASSERT_GT(call.played.size(), 8000u);
        EXPECT_EQ(call.LongestGap(0), 0u);
        EXPECT_GT(BestCorrelation(call.sent, call.played, call.played.size() - 4000, 4000, 1600), 0.95);
    }
}

// The peer restarts its stream with a new SSRC from the same address: the
// frames of the old time line are dropped and playout follows the new one.
TEST(RtpMediaStreamSourceTest, NewSourceWhileLockedStartsTheBufferAfresh)
{
    ManualClock clock;
    CodecUlaw codec;
    RawUdp peer;
    auto stream = OpenStream(codec, peer.Port(), {.direction = 0, .clock = &clock});
    ASSERT_TRUE(stream);
    stream->Start();
    const uint16_t port = stream->GetSession().GetTransmitter().GetPortBase();
    uint64_t sent = 0;
    std::vector<int16_t> played;
    for (int frame = 0; frame < 100; ++frame) {
        // The restart jumps far in RTP time, as a new random timestamp would.
        const bool restarted = frame >= 50;
        const uint32_t ssrc = restarted ? 0x2222 : 0x1111;
        const uint32_t timestamp = restarted ? 4000000u + frame * 160u : 1000u + frame * 160u;
        const std::vector<int16_t> pcm = Tone(kFrameSamples, restarted ? 1000.0 : 440.0, 8000.0, frame * kFrameSamples);
        Bytes packet(12 + 160);
        RtpPacket::WriteHeader(packet.data(), packet.size(), false, 0, static_cast<uint16_t>(frame + (restarted ? 30000 : 0)),
                               timestamp, ssrc);
        const Bytes encoded = EncodeUlaw(pcm.data());
        std::copy(encoded.begin(), encoded.end(), packet.begin() + 12);
        ASSERT_TRUE(peer.SendTo(port, packet));
        ASSERT_TRUE(WaitForRtp(*stream, ++sent));
        RunFrame(clock, *stream);
        std::vector<int16_t> block(kFrameSamples, 0);
        uint32_t length = kFrameBytes;
        stream->Read(reinterpret_cast<uint8_t*>(block.data()), &length);
        played.insert(played.end(), block.begin(), block.begin() + length / 2);
    }
    EXPECT_EQ(stream->GetSession().GetJitterClears(), 1u);
    ASSERT_GT(played.size(), 4000u);
    EXPECT_GT(signal_test::ToneSnrDb(&played[played.size() - 4000], 4000, 1000.0, 8000.0), 25.0);
}

// SRTP set-up, a failed one included, and a call's worth of packets at the
// debug level: no key reaches the log in any form.
TEST(RtpMediaStreamSourceTest, KeysNeverReachTheLog)
{
    LogCapture log;
    Bytes keyA(30), keyB(30);
    std::iota(keyA.begin(), keyA.end(), uint8_t{0x41});
    std::iota(keyB.begin(), keyB.end(), uint8_t{0xA0});
    for (int tagLength : {10, 7}) {
        ManualClock clock;
        CodecUlaw codecA, codecB;
        StreamPair pair;
        ASSERT_TRUE(OpenPair(codecA, codecB,
                             {.srtp = true, .tagLength = tagLength, .localKey = keyA.data(), .remoteKey = keyB.data(), .clock = &clock},
                             {.srtp = true, .tagLength = tagLength, .localKey = keyB.data(), .remoteKey = keyA.data(), .clock = &clock},
                             pair));
        pair.a->Start();
        pair.b->Start();
        const std::vector<int16_t> tone = Tone(kFrameSamples, 440.0);
        for (int frame = 0; frame < 10; ++frame) {
            pair.a->Write(AsBytes(tone.data()), kFrameBytes);
            RunFrame(clock, *pair.a);
            RunFrame(clock, *pair.b);
        }
        pair.a->Close();
        pair.b->Close();
    }
    EXPECT_TRUE(log.Contains("cannot create the SRTP contexts")) << "the failed set-up is logged";
    const SdpCryptoAttr::Key asKey = [&] {
        SdpCryptoAttr::Key k;
        std::copy(keyA.begin(), keyA.end(), k.begin());
        return k;
    }();
    const std::string base64 = SdpCryptoAttr(1, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_80, asKey.data()).Format().substr(
        std::string("1 AES_CM_128_HMAC_SHA1_80 inline:").size());
    static const char kHex[] = "0123456789abcdef";
    for (const Bytes* key : {&keyA, &keyB}) {
        std::string hex, raw(key->begin(), key->end());
        for (uint8_t b : *key) {
            hex += kHex[b >> 4];
            hex += kHex[b & 15];
        }
        for (const std::string& line : log.Lines()) {
            std::string lower = line;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            EXPECT_EQ(lower.find(hex.substr(0, 16)), std::string::npos) << line;
            EXPECT_EQ(line.find(raw.substr(0, 8)), std::string::npos) << line;
            EXPECT_EQ(line.find(base64.substr(0, 16)), std::string::npos) << line;
        }
    }
}

// In real time: the stream thread sleeps from one frame deadline to the next
// and takes the packets that came meanwhile when it wakes, so over a stretch
// of sending and receiving it wakes about once per frame, neither once a
// millisecond nor once more per packet.
TEST(RtpMediaStreamSourceTest, TheStreamThreadWakesOncePerFrame)
{
    CodecUlaw codecA;
    CodecUlaw codecB;
    StreamPair pair;
    ASSERT_TRUE(OpenPair(codecA, codecB, {}, {}, pair));
    constexpr int kFrames = 10;
    const std::vector<int16_t> tone = Tone(kFrameSamples * kFrames, 440.0);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(pair.a->Start(), 0);
    ASSERT_EQ(pair.b->Start(), 0);
    // Ten frames of capture at once: each stream sends them one per 20 ms of its own clock.
    ASSERT_EQ(pair.a->Write(AsBytes(tone.data()), kFrameBytes * kFrames), 0);
    ASSERT_EQ(pair.b->Write(AsBytes(tone.data()), kFrameBytes * kFrames), 0);
    ASSERT_TRUE(WaitForRtp(*pair.a, kFrames));
    ASSERT_TRUE(WaitForRtp(*pair.b, kFrames));
    const uint64_t wakeUpsA = pair.a->GetWakeUps();
    const uint64_t wakeUpsB = pair.b->GetWakeUps();
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    pair.a->Stop();
    pair.b->Stop();
    // One per frame of the time that passed, and a few for the start.
    const double limit = elapsedMs / 20.0 + 5;
    EXPECT_GT(wakeUpsA, 0u);
    EXPECT_LE(static_cast<double>(wakeUpsA), limit) << elapsedMs << " ms";
    EXPECT_LE(static_cast<double>(wakeUpsB), limit) << elapsedMs << " ms";
}

bool Eventually(const std::function<bool()>& done, int limitMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The sound device of a call on the virtual clock: each buffer captures a
// tone frame into both streams and plays what they give out.
struct VirtualDevice {
    RtpMediaStreamSource* a = nullptr;
    RtpMediaStreamSource* b = nullptr;
    std::vector<int16_t> tone = Tone(kFrameSamples, 440.0);
    std::atomic<uint64_t> buffers{0};
    std::atomic<uint64_t> heardFrames{0};  // playout frames with sound in them

    static int Callback(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                        void* user)
    {
        auto* self = static_cast<VirtualDevice*>(user);
        for (RtpMediaStreamSource* stream : {self->a, self->b}) {
            stream->Write(AsBytes(self->tone.data()), kFrameBytes);
            int16_t played[kFrameSamples] = {};
            uint32_t length = kFrameBytes;
            stream->Read(reinterpret_cast<uint8_t*>(played), &length);
            if (length == kFrameBytes && std::any_of(played, played + kFrameSamples, [](int16_t v) { return v != 0; }))
                ++self->heardFrames;
        }
        ++self->buffers;
        return paContinue;
    }
};

// A call of two started streams whose frames the virtual sound clock runs,
// `device` being its sound device; the clock is not started yet.
struct ClockCall {
    ClockFollowers followers;
    std::unique_ptr<VirtualAudio> clock;
    CodecUlaw codecA;
    CodecUlaw codecB;
    StreamPair pair;
};

bool OpenClockCall(ClockCall& call, VirtualDevice& device, PaStreamCallback* callback)
{
    call.clock = std::make_unique<VirtualAudio>(true, true, kFrameSamples, callback, &device, 8000);
    call.clock->SetFollowers(&call.followers);
    StreamOptions options;
    options.soundClock = &call.followers;
    if (!OpenPair(call.codecA, call.codecB, options, options, call.pair))
        return false;
    device.a = call.pair.a.get();
    device.b = call.pair.b.get();
    return call.pair.a->Start() == 0 && call.pair.b->Start() == 0;
}

// The sound device of VirtualDevice, whose thread (the clock's) has its allocations counted.
struct CountedDevice : VirtualDevice {
    static int Callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                        PaStreamCallbackFlags flags, void* user)
    {
        HeapCounter::CountThisThread();
        return VirtualDevice::Callback(input, output, frames, time, flags, user);
    }
};

// On the virtual sound clock the clock's thread runs the frames right after
// each buffer: one packet a stream per buffer, audio both ways, and the
// stream threads asleep; when the clock stops the streams keep their own time.
TEST(RtpMediaStreamSourceTest, OnTheVirtualSoundClockTheClockRunsTheFramesAndAStopHandsThemBack)
{
    VirtualDevice device;
    ClockCall call;
    ASSERT_TRUE(OpenClockCall(call, device, &VirtualDevice::Callback));
    StreamPair& pair = call.pair;
    VirtualAudio& clock = *call.clock;
    EXPECT_FALSE(pair.a->IsClockDriven()) << "no clock ticks yet";
    clock.Start();
    ASSERT_TRUE(Eventually([&] { return pair.a->IsClockDriven() && pair.b->IsClockDriven(); }));
    ASSERT_TRUE(WaitForRtp(*pair.a, 5));
    ASSERT_TRUE(WaitForRtp(*pair.b, 5));

    // A stretch of 25 buffers.
    const uint64_t buffers = device.buffers.load();
    const uint32_t sentA = pair.a->GetSession().GetPacketsSent();
    const uint32_t sentB = pair.b->GetSession().GetPacketsSent();
    const uint64_t wakeUpsA = pair.a->GetWakeUps();
    const uint64_t wakeUpsB = pair.b->GetWakeUps();
    const uint64_t heard = device.heardFrames.load();
    ASSERT_TRUE(Eventually([&] { return device.buffers.load() >= buffers + 25; }));
    const uint64_t ticked = device.buffers.load() - buffers;
    const uint32_t byA = pair.a->GetSession().GetPacketsSent() - sentA;
    const uint32_t byB = pair.b->GetSession().GetPacketsSent() - sentB;
    // Read between two buffers, so a pass may fall on either side.
    EXPECT_NEAR(static_cast<double>(byA), static_cast<double>(ticked), 1.0);
    EXPECT_NEAR(static_cast<double>(byB), static_cast<double>(ticked), 1.0);
    // Asleep but for a report or two.
    EXPECT_LE(pair.a->GetWakeUps() - wakeUpsA, 2u);
    EXPECT_LE(pair.b->GetWakeUps() - wakeUpsB, 2u);
    EXPECT_GT(device.heardFrames.load(), heard + 10) << "the tone plays out at both ends";

    clock.Stop();
    EXPECT_FALSE(pair.a->IsClockDriven());
    EXPECT_FALSE(pair.b->IsClockDriven());
    // On their own again: ten more frames each way, the threads awake per frame.
    const uint64_t receivedA = pair.a->GetSession().GetRtpReceived();
    const uint64_t receivedB = pair.b->GetSession().GetRtpReceived();
    const std::vector<int16_t> tone = Tone(kFrameSamples * 10, 440.0);
    ASSERT_EQ(pair.a->Write(AsBytes(tone.data()), kFrameBytes * 10), 0);
    ASSERT_EQ(pair.b->Write(AsBytes(tone.data()), kFrameBytes * 10), 0);
    ASSERT_TRUE(WaitForRtp(*pair.a, receivedA + 10));
    ASSERT_TRUE(WaitForRtp(*pair.b, receivedB + 10));
    EXPECT_GE(pair.a->GetWakeUps() - wakeUpsA, 10u);
    pair.a->Stop();
    pair.b->Stop();
}

// A call's frames on the sound clock take nothing from the heap once it runs
// steadily: the clock's thread, which paces the audio, sends, receives, buffers
// and plays each frame in memory the earlier frames left behind (five
// allocations a frame before). A late tick on a loaded machine may still
// deepen the jitter buffer once, hence the small allowance.
TEST(RtpMediaStreamSourceTest, SteadyFramesOnTheSoundClockTakeNothingFromTheHeap)
{
    if (!HeapCounter::Available())
        GTEST_SKIP() << "allocations are counted through the sanitizer build's hooks";
    CountedDevice device;
    ClockCall call;
    ASSERT_TRUE(OpenClockCall(call, device, &CountedDevice::Callback));
    StreamPair& pair = call.pair;
    VirtualAudio& clock = *call.clock;
    clock.Start();
    ASSERT_TRUE(Eventually([&] { return pair.a->IsClockDriven() && pair.b->IsClockDriven(); }));
    // Past source validation, the jitter buffer's start and the first reuse of everything.
    ASSERT_TRUE(WaitForRtp(*pair.a, 25));
    ASSERT_TRUE(WaitForRtp(*pair.b, 25));

    const uint64_t buffers = device.buffers.load();
    const uint64_t heard = device.heardFrames.load();
    HeapCounter::Begin();
    const bool ran = Eventually([&] { return device.buffers.load() >= buffers + 50; });
    const uint64_t allocations = HeapCounter::End();
    ASSERT_TRUE(ran);
    EXPECT_LE(allocations, 4u) << "over " << device.buffers.load() - buffers << " buffers";
    EXPECT_GT(device.heardFrames.load(), heard + 50) << "the tone plays out at both ends meanwhile";
    clock.Stop();
    pair.a->Stop();
    pair.b->Stop();
}

}  // namespace
