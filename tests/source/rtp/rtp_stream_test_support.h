// Helpers of the RTP stream tests: streams on free port pairs of 127.0.0.1,
// a clock the test moves, stepping streams in simulated time, tones and their
// correlation.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/recorder_tap.h"
#include "codecs/audio_codec.h"
#include "rtp/rtp_media_stream_source.h"
#include "source/rtp/rtp_test_support.h"

namespace rtp_stream_test {

using VlmMedia::RtpMediaStreamSource;

// 20 ms of 8 kHz audio.
constexpr int kFrameSamples = 160;
constexpr uint32_t kFrameBytes = 2 * kFrameSamples;

// A millisecond clock the test moves by hand; any thread may read it.
struct ManualClock {
    std::atomic<uint64_t> now{5000000};
    std::function<uint64_t()> Function()
    {
        return [this] { return now.load(); };
    }
};

struct StreamOptions {
    uint32_t direction = 2;
    uint8_t payloadType = 0;
    uint8_t eventPayloadType = 101;
    bool srtp = false;
    int tagLength = 10;
    const uint8_t* localKey = nullptr;
    const uint8_t* remoteKey = nullptr;
    int rtpDscp = -1;
    int rtcpDscp = -1;
    ManualClock* clock = nullptr;  // null: the stream runs its own thread in real time
    // The sound clock the stream follows; null: the sound driver's.
    VlmMedia::ClockFollowers* soundClock = nullptr;
};

inline std::unique_ptr<RtpMediaStreamSource> MakeStream(AudioCodec& codec, uint16_t localPort, uint16_t remotePort,
                                                        const StreamOptions& o)
{
    auto stream = std::make_unique<RtpMediaStreamSource>(
        o.direction, &codec, 8000, localPort, o.payloadType, o.eventPayloadType, rtp_test::kLoopback, remotePort,
        o.srtp, o.tagLength, o.localKey, o.remoteKey, o.rtpDscp, o.rtcpDscp);
    if (o.clock)
        stream->SetManualClock(o.clock->Function());
    if (o.soundClock)
        stream->SetSoundClock(o.soundClock);
    return stream;
}

// An opened stream on some free even port pair, sending to `remotePort`; null when none opens.
inline std::unique_ptr<RtpMediaStreamSource> OpenStream(AudioCodec& codec, uint16_t remotePort,
                                                        const StreamOptions& o, uint16_t* localPort = nullptr)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const uint16_t port = rtp_test::PickEvenPort();
        auto stream = MakeStream(codec, port, remotePort, o);
        if (stream->Open() == 0) {
            if (localPort)
                *localPort = port;
            return stream;
        }
    }
    return nullptr;
}

// Two opened streams sending to each other.
struct StreamPair {
    std::unique_ptr<RtpMediaStreamSource> a, b;
    uint16_t portA = 0, portB = 0;
};

inline bool OpenPair(AudioCodec& codecA, AudioCodec& codecB, const StreamOptions& optionsA,
                     const StreamOptions& optionsB, StreamPair& out)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const uint16_t portA = rtp_test::PickEvenPort();
        const uint16_t portB = rtp_test::PickEvenPort();
        if (portA / 2 == portB / 2)
            continue;
        out.a = MakeStream(codecA, portA, portB, optionsA);
        out.b = MakeStream(codecB, portB, portA, optionsB);
        if (out.a->Open() == 0 && out.b->Open() == 0) {
            out.portA = portA;
            out.portB = portB;
            return true;
        }
        out.a.reset();
        out.b.reset();
    }
    return false;
}

// Waits until `stream`'s session has read `count` RTP datagrams in all.
inline bool WaitForRtp(RtpMediaStreamSource& stream, uint64_t count, int limitMs = 3000)
{
    return rtp_test::WaitForPackets(
               [&] { return stream.GetSession().GetRtpReceived() >= count ? size_t{1} : size_t{0}; }, 1, limitMs) ==
           1;
}

// A tone at `frequency` Hz, `samples` long, starting at sample `offset` of an endless one.
inline std::vector<int16_t> Tone(int samples, double frequency, double amplitude = 8000.0, int64_t offset = 0)
{
    const double pi = std::acos(-1.0);
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (int n = 0; n < samples; ++n)
        out[static_cast<size_t>(n)] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * pi * frequency * static_cast<double>(n + offset) / 8000.0)));
    return out;
}

// A test signal without a period: a tone whose pitch and loudness wander
// slowly, so that only the right delay lines the received copy up with it.
inline std::vector<int16_t> Warble(int samples)
{
    const double pi = std::acos(-1.0);
    std::vector<int16_t> out(static_cast<size_t>(samples));
    double phase = 0.0;
    for (int n = 0; n < samples; ++n) {
        const double t = n / 8000.0;
        const double frequency = 700.0 + 400.0 * std::sin(2 * pi * 0.9 * t) + 150.0 * std::sin(2 * pi * 2.3 * t);
        phase += 2 * pi * frequency / 8000.0;
        const double amplitude = 6000.0 + 3000.0 * std::sin(2 * pi * 1.7 * t);
        out[static_cast<size_t>(n)] = static_cast<int16_t>(std::lround(amplitude * std::sin(phase)));
    }
    return out;
}

// The best normalised correlation of `received` with `sent` shifted by
// -`maxLag` to `maxLag` samples (positive: `received` lags behind), over
// `window` samples of `received` from `start`.
inline double BestCorrelation(const std::vector<int16_t>& sent, const std::vector<int16_t>& received, size_t start,
                              size_t window, long maxLag, long* bestLag = nullptr)
{
    double best = 0.0;
    if (start + window > received.size())
        return 0.0;
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        const long first = static_cast<long>(start) - lag;
        if (first < 0 || static_cast<size_t>(first) + window > sent.size())
            continue;
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < window; ++i) {
            const double x = received[start + i];
            const double y = sent[static_cast<size_t>(first) + i];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double c = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0.0;
        if (c > best) {
            best = c;
            if (bestLag)
                *bestLag = lag;
        }
    }
    return best;
}

// A recording writer that keeps what it is handed.
class RecordingSink : public VlmMedia::RecorderTap {
public:
    int Write(const uint8_t* buffer, uint32_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto* samples = reinterpret_cast<const int16_t*>(buffer);
        m_samples.insert(m_samples.end(), samples, samples + length / 2);
        ++m_writes;
        return 0;
    }
    std::vector<int16_t> Samples()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples;
    }
    int Writes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes;
    }

private:
    std::mutex m_mutex;
    std::vector<int16_t> m_samples;
    int m_writes = 0;
};

}  // namespace rtp_stream_test
