// iLBC encode and decode of one frame, in both modes, on the speech fixture.
#include <benchmark/benchmark.h>

#include <vector>

#include "source/codecs/ilbc/ilbc_test_util.h"

namespace {

void EncodeFrame(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const auto speech = ilbc_test::Speech();
    const int length = ilbc_test::BlockLength(mode);
    const size_t frames = speech.size() / length;
    // The encoder takes float samples. Converting them before the loop keeps that cost out of the
    // timing.
    std::vector<float> pcm(speech.begin(), speech.end());
    ilbc::EncoderState encoder;
    ilbc::encoder_init(encoder, mode);
    uint8_t out[ilbc::kMaxBytes];
    size_t f = 0;
    for (auto _ : state) {
        // The index wraps to reuse the fixture, which must hold at least one frame or the modulo
        // would divide by zero. Encoder state runs on across the wrap.
        ilbc::encode_frame(encoder, &pcm[(f++ % frames) * length], out);
        benchmark::DoNotOptimize(out);
    }
}

void DecodeFrame(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const bool enhancer = state.range(1) != 0;
    // The encoded frames are fetched before the loop, so only decoding is timed.
    const auto& frames = ilbc_test::SpeechFrames(mode);
    ilbc::DecoderState decoder;
    ilbc::decoder_init(decoder, mode, enhancer);
    float out[ilbc::kMaxBlockLength];
    size_t f = 0;
    for (auto _ : state) {
        const auto& frame = frames[f++ % frames.size()];
        ilbc::decode_frame(decoder, frame.data(), frame.size(), out);
        benchmark::DoNotOptimize(out);
    }
}

void ConcealFrame(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const auto& frames = ilbc_test::SpeechFrames(mode);
    ilbc::DecoderState decoder;
    ilbc::decoder_init(decoder, mode, true);
    float out[ilbc::kMaxBlockLength];
    size_t f = 0;
    for (auto _ : state) {
        // Every other frame lost: each concealment starts from a fresh pitch search.
        const auto& frame = frames[f++ % frames.size()];
        ilbc::decode_frame(decoder, frame.data(), frame.size(), out);
        // One iteration times a decode and a concealment together. Subtracting DecodeFrame for the
        // same mode with the enhancer on gives a rough cost of the concealment alone.
        ilbc::conceal_frame(decoder, out);
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

BENCHMARK(EncodeFrame)->Arg(20)->Arg(30)->Unit(benchmark::kNanosecond);
// The first argument is the frame length in milliseconds, the second switches the enhancer, so
// each mode is measured without and with it.
BENCHMARK(DecodeFrame)->Args({20, 0})->Args({20, 1})->Args({30, 0})->Args({30, 1})->Unit(benchmark::kNanosecond);
BENCHMARK(ConcealFrame)->Arg(20)->Arg(30)->Unit(benchmark::kNanosecond);
