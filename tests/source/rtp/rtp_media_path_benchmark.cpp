// Cost of one call's whole media path per 20 ms frame, between two RTP
// streams on 127.0.0.1: capture into the sender, encode, protect (SRTP),
// send, receive on the session's poll thread, unprotect, jitter buffer,
// decode or conceal, playout read. The streams run without their own
// threads on a clock the benchmark moves 20 ms per frame, so one iteration
// is one frame; the time includes handing the datagram to the receiving
// session's thread, as in a call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "codecs/audio_codecs.h"
#include "codecs/codec_gsm.h"
#include "codecs/codec_ulaw.h"
#include "rtp/rtp_transmitter.h"
#include "source/rtp/rtp_stream_test_support.h"

namespace {

using namespace rtp_stream_test;

std::unique_ptr<AudioCodec> MakeCodec(int id)
{
    if (id == CODEC_GSM)
        return std::make_unique<CodecGsm>();
    return std::make_unique<CodecUlaw>();
}

void BM_MediaPath(benchmark::State& state)
{
    const int codecId = static_cast<int>(state.range(0));
    const bool srtp = state.range(1) != 0;
    const uint8_t payloadType = static_cast<uint8_t>(AudioCodecs[codecId].PayloadType);
    std::vector<uint8_t> keyA(30), keyB(30);
    std::iota(keyA.begin(), keyA.end(), uint8_t{1});
    std::iota(keyB.begin(), keyB.end(), uint8_t{99});

    ManualClock clock;
    auto encoder = MakeCodec(codecId);
    auto decoder = MakeCodec(codecId);
    StreamPair pair;
    if (!OpenPair(*encoder, *decoder,
                  {.direction = 1, .payloadType = payloadType, .srtp = srtp, .localKey = keyA.data(), .remoteKey = keyB.data(), .clock = &clock},
                  {.direction = 0, .payloadType = payloadType, .srtp = srtp, .localKey = keyB.data(), .remoteKey = keyA.data(), .clock = &clock},
                  pair)) {
        state.SkipWithError("no free port pair");
        return;
    }
    pair.b->SetDriftCompensation(false);
    pair.a->Start();
    pair.b->Start();

    const std::vector<int16_t> signal = Warble(kFrameSamples * 50);
    std::vector<int16_t> block(kFrameSamples);
    size_t frame = 0;
    uint64_t expected = 0;
    bool lost = false;
    const auto oneFrame = [&] {
        pair.a->Write(reinterpret_cast<const uint8_t*>(&signal[(frame++ % 50) * kFrameSamples]), kFrameBytes);
        clock.now += 20;
        pair.a->RunOnce();
        // The datagram reaches the receiving session on its poll thread.
        ++expected;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (pair.b->GetSession().GetRtpReceived() < expected) {
            if (std::chrono::steady_clock::now() > limit) {
                lost = true;
                break;
            }
            std::this_thread::yield();
        }
        pair.b->RunOnce();
        uint32_t length = kFrameBytes;
        pair.b->Read(reinterpret_cast<uint8_t*>(block.data()), &length);
        benchmark::DoNotOptimize(block.data());
    };
    // Past source validation and the jitter buffer's starting delay.
    for (int i = 0; i < 25; ++i)
        oneFrame();
    for (auto _ : state)
        oneFrame();
    if (lost)
        state.SkipWithError("a datagram did not arrive");
    state.SetLabel(std::string(AudioCodecs[codecId].Name) + (srtp ? " SRTP" : " RTP") + ", ns per 20 ms frame");
}
BENCHMARK(BM_MediaPath)
    ->ArgNames({"codec", "srtp"})
    ->Args({CODEC_PCMU, 0})
    ->Args({CODEC_PCMU, 1})
    ->Args({CODEC_GSM, 0})
    ->Args({CODEC_GSM, 1})
    ->UseRealTime();

}  // namespace

// Keying one session's SRTP and letting it go again, as each call with SRTP
// does when its media starts and ends: both contexts made, then freed.
void BM_SrtpKeying(benchmark::State& state)
{
    std::vector<uint8_t> localKey(30), remoteKey(30);
    std::iota(localKey.begin(), localKey.end(), uint8_t{1});
    std::iota(remoteKey.begin(), remoteKey.end(), uint8_t{99});
    uint32_t ssrc = 0x1234;
    for (auto _ : state) {
        VlmMedia::RtpTransmitter transmitter;
        if (transmitter.SetupSrtp(ssrc++, remoteKey.data(), localKey.data(), 30, 10) != 0) {
            state.SkipWithError("the SRTP contexts were not made");
            break;
        }
    }
    state.SetLabel("ns per session keyed and freed");
}
BENCHMARK(BM_SrtpKeying);
