// Helpers of the IAX2 voice stream tests: a stream clock moved with the
// core's, voice events, an exact test codec, tones, a recording sink, two
// sessions of one core wired to each other, and a poller that hands their
// voice to the streams.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/recorder_tap.h"
#include "codecs/audio_codec.h"
#include "iax/iax.h"
#include "iax/iax_media_stream_source.h"
#include "source/iax/iax_core_fixture.h"

namespace iaxvoice {

using iaxtest::Bytes;
using VlmMedia::IaxMediaStreamSource;

// 20 ms of 8 kHz audio.
constexpr int kFrameSamples = 160;
constexpr uint32_t kFrameBytes = 2 * kFrameSamples;

inline const uint8_t* AsBytes(const int16_t* samples)
{
    return reinterpret_cast<const uint8_t*>(samples);
}

// A millisecond clock the test moves by hand; any thread may read it.
struct StreamClock {
    std::atomic<int64_t> now{5000000};
    std::function<int64_t()> Function()
    {
        return [this] { return now.load(); };
    }
};

struct EventDeleter {
    void operator()(iax2_event* e) const { iax_event_free(e); }
};
using EventPtr = std::unique_ptr<iax2_event, EventDeleter>;

// A voice event as the core hands it out: `payload` with timestamp `ts`.
inline EventPtr VoiceEvent(uint32_t ts, const Bytes& payload, iax2_session* session = nullptr)
{
    EventPtr e(iax_event_new(session, IAX_EV_VOICE, static_cast<int>(payload.size())));
    e->ts = ts;
    e->datalen = static_cast<int32_t>(payload.size());
    if (!payload.empty())
        std::memcpy(e->data, payload.data(), payload.size());
    return e;
}

// A tone of `samples` samples at 8 kHz, starting at sample `offset` of an endless one.
inline std::vector<int16_t> Tone(size_t samples, double frequency, double amplitude = 8000.0, size_t offset = 0)
{
    const double pi = std::acos(-1.0);
    std::vector<int16_t> out(samples);
    for (size_t n = 0; n < samples; ++n)
        out[n] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * pi * frequency * static_cast<double>(n + offset) / 8000.0)));
    return out;
}

// One frame of `pcm` through a codec's encoder.
inline Bytes Encode(AudioCodec& codec, const int16_t* pcm)
{
    const int spf = codec.GetSamplesPerFrame();
    Bytes out(static_cast<size_t>(codec.SamplesToBytes(spf)));
    int samples = spf;
    int room = static_cast<int>(out.size());
    codec.Encode(samples, pcm, room, out.data());
    out.resize(out.size() - static_cast<size_t>(room));
    return out;
}

// A codec that carries 16-bit samples as they are (two bytes each, 160 a
// frame) under the mu-law id, so that what the stream decodes is exactly
// what the test sent. Concealment gives silence.
class ExactCodec : public AudioCodec {
public:
    ExactCodec() : AudioCodec(0, kFrameSamples) {}
    int Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out) override
    {
        const int n = std::min(samples, bytes / 2);
        std::memcpy(out, pcm, static_cast<size_t>(n) * 2);
        samples -= n;
        bytes -= n * 2;
        return 0;
    }
    int Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm) override
    {
        const int n = std::min(bytes / 2, samples);
        std::memcpy(pcm, in, static_cast<size_t>(n) * 2);
        bytes -= n * 2;
        samples -= n;
        return 0;
    }
    int Conceal(int& samples, int16_t* pcm) override
    {
        std::fill(pcm, pcm + samples, int16_t{0});
        samples = 0;
        return 0;
    }
    int BytesToSamples(int bytes) const override { return bytes / 2; }
    int SamplesToBytes(int samples) const override { return samples * 2; }
    int BytesToMs(int bytes) const override { return bytes / 16; }
};

inline Bytes SampleBytes(const std::vector<int16_t>& samples)
{
    Bytes out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// A recording writer that keeps what it is handed.
class RecordingSink : public VlmMedia::RecorderTap {
public:
    int Write(const uint8_t* buffer, uint32_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto* samples = reinterpret_cast<const int16_t*>(buffer);
        m_samples.insert(m_samples.end(), samples, samples + length / 2);
        return 0;
    }
    std::vector<int16_t> Samples()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples;
    }

private:
    std::mutex m_mutex;
    std::vector<int16_t> m_samples;
};

// Two sessions of the current core that call each other over its own socket
// on 127.0.0.1: what one sends, the core receives for the other.
struct LinkedSessions {
    iax2_session* a = nullptr;
    iax2_session* b = nullptr;
};

inline LinkedSessions LinkSessions(int corePort)
{
    LinkedSessions l;
    l.a = iax_session_create();
    l.b = iax_session_create();
    for (iax2_session* s : {l.a, l.b})
        s->peer_addr = iaxtest::Loopback(corePort);
    l.a->peer_callno = l.b->callno;
    l.b->peer_callno = l.a->callno;
    return l;
}

// The IAX thread of these tests: polls the core under the core lock and hands
// every voice event to the stream of its session, as the call manager does.
class VoiceRouter {
public:
    explicit VoiceRouter(std::map<iax2_session*, IaxMediaStreamSource*> routes) : m_routes(std::move(routes)) {}
    ~VoiceRouter() { Stop(); }
    VoiceRouter(const VoiceRouter&) = delete;
    VoiceRouter& operator=(const VoiceRouter&) = delete;

    void Start()
    {
        m_running = true;
        m_thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    uint64_t Routed() const { return m_routed; }

private:
    void Run()
    {
        while (m_running) {
            iax2_event* e = nullptr;
            {
                std::lock_guard<std::mutex> core(iax_core_mutex());
                e = iax_poll(0);
            }
            if (!e) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (e->type == IAX_EV_VOICE) {
                auto route = m_routes.find(e->session);
                if (route != m_routes.end() && route->second->PutVoiceFrame(e) == 0)
                    ++m_routed;
            }
            std::lock_guard<std::mutex> core(iax_core_mutex());
            iax_release_event(e);
        }
    }

    std::map<iax2_session*, IaxMediaStreamSource*> m_routes;
    std::atomic<bool> m_running{false};
    std::atomic<uint64_t> m_routed{0};
    std::thread m_thread;
};

// The core fixture with a stream clock that moves together with the core's.
class VoiceFixture : public iaxtest::CoreFixture {
protected:
    // Moves both clocks `ms` milliseconds on, running each stream's pass once a millisecond.
    void Run(std::initializer_list<IaxMediaStreamSource*> streams, int ms)
    {
        for (int i = 0; i < ms; ++i) {
            ++clock.now;
            iaxtest::AdvanceMs(1);
            for (IaxMediaStreamSource* s : streams)
                s->RunOnce();
        }
    }

    // A stream on `session` driven by the test's clock, opened.
    std::unique_ptr<IaxMediaStreamSource> OpenStream(AudioCodec& codec, iax2_session* session, uint32_t direction = 2)
    {
        auto stream = std::make_unique<IaxMediaStreamSource>(direction, &codec, session);
        stream->SetManualClock(clock.Function());
        EXPECT_EQ(stream->Open(), 0);
        return stream;
    }

    StreamClock clock;
};

}  // namespace iaxvoice
