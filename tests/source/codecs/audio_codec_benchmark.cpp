// Encode and decode of one packet for every codec a call can make: 20 ms,
// except iLBC's 30 ms mode, whose packet is one 30 ms frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "call/call.h"
#include "codecs/audio_codecs.h"

namespace {

// These ids become the benchmark arguments through EveryCodec, and each function reads its id back
// with state.range(0).
const int kCodecIds[] = {CODEC_PCMU, CODEC_PCMA, CODEC_GSM, CODEC_G729, CODEC_SPEEX_NB,
                         CODEC_SPEEX_WB, CODEC_SPEEX_UWB, CODEC_G726_32, CODEC_ILBC_20, CODEC_ILBC_30};

// A vowel-like sound at the codec's rate, so the coders take their usual paths.
std::vector<int16_t> Voiced(int samples, int rate)
{
    std::vector<int16_t> pcm(samples);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        // The three amplitudes add up to at most 9700, so the sum always fits in 16 bits and the
        // cast cannot overflow.
        pcm[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 140 * t) + 2500 * std::sin(2 * M_PI * 700 * t) +
                                      1200 * std::sin(2 * M_PI * 2100 * t));
    }
    return pcm;
}

// The codec's name, rate and packet length, as "speex 16k/20ms".
std::string Label(int id)
{
    // The std::string in the middle turns the chain into string concatenation. The rate is divided
    // as an integer, so 16000 becomes 16.
    return AudioCodecs[id].Name + std::string(" ") + std::to_string(AudioCodecs[id].ClockRate / 1000) + "k/" +
           std::to_string(AudioCodecs[id].FrameMs) + "ms";
}

// Times the encoding of one packet per iteration. The codec, the sound and the payload buffer are
// made before the loop, so their cost is not measured.
void Encode(benchmark::State& state)
{
    const int id = static_cast<int>(state.range(0));
    std::unique_ptr<AudioCodec> codec = Call::CreateCodec(id);
    const int frame = codec->GetSamplesPerFrame();
    const std::vector<int16_t> pcm = Voiced(frame * 50, static_cast<int>(AudioCodecs[id].ClockRate));
    std::vector<uint8_t> payload(codec->SamplesToBytes(frame));
    size_t packet = 0;
    for (auto _ : state) {
        // Encode takes both counters by reference and changes them, so they are set again for each
        // packet. Otherwise the second iteration would start with no samples to encode.
        int samples = frame, bytes = static_cast<int>(payload.size());
        // Walks through the 50 frames and starts over. With 160 samples a frame the offsets run
        // from 0 to 7840, and the last frame ends exactly at 8000, the size of the buffer.
        codec->Encode(samples, &pcm[frame * (packet++ % 50)], bytes, payload.data());
        // The payload is never read afterwards, so without this the optimiser could drop the work
        // being timed.
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetLabel(Label(id));
}

// Times decoding alone: all 50 packets are encoded before the loop. Encoder and decoder are
// separate objects, so the state one keeps between packets does not disturb the other.
void Decode(benchmark::State& state)
{
    const int id = static_cast<int>(state.range(0));
    std::unique_ptr<AudioCodec> encoder = Call::CreateCodec(id);
    std::unique_ptr<AudioCodec> codec = Call::CreateCodec(id);
    const int frame = encoder->GetSamplesPerFrame();
    const std::vector<int16_t> pcm = Voiced(frame * 50, static_cast<int>(AudioCodecs[id].ClockRate));
    std::vector<std::vector<uint8_t>> packets;
    for (int p = 0; p < 50; ++p) {
        std::vector<uint8_t> payload(encoder->SamplesToBytes(frame));
        int samples = frame, bytes = static_cast<int>(payload.size());
        encoder->Encode(samples, &pcm[frame * p], bytes, payload.data());
        // After the call, bytes holds the room left over, so the difference is what was written.
        // The payload is cut to that size because the decoder takes its length from it.
        payload.resize(payload.size() - bytes);
        packets.push_back(std::move(payload));
    }
    std::vector<int16_t> out(2048);
    size_t packet = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& payload = packets[packet++ % 50];
        int bytes = static_cast<int>(payload.size()), room = 2048;
        codec->Decode(bytes, payload.data(), room, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(Label(id));
}

// A good packet and then a lost one, so each loss is a first loss (the
// costly case: pitch search and a new pitch buffer) rather than silence.
void DecodeThenConceal(benchmark::State& state)
{
    const int id = static_cast<int>(state.range(0));
    std::unique_ptr<AudioCodec> encoder = Call::CreateCodec(id);
    std::unique_ptr<AudioCodec> codec = Call::CreateCodec(id);
    const int frame = encoder->GetSamplesPerFrame();
    // One frame is enough, since the same packet is decoded in every iteration to end the loss
    // before.
    const std::vector<int16_t> pcm = Voiced(frame, static_cast<int>(AudioCodecs[id].ClockRate));
    std::vector<uint8_t> payload(encoder->SamplesToBytes(frame));
    int samples = frame, bytes = static_cast<int>(payload.size());
    encoder->Encode(samples, pcm.data(), bytes, payload.data());
    payload.resize(payload.size() - bytes);
    std::vector<int16_t> out(2048);
    for (auto _ : state) {
        int inBytes = static_cast<int>(payload.size()), room = 2048;
        codec->Decode(inBytes, payload.data(), room, out.data());
        // The lost samples are one frame, counted down by Conceal and therefore set anew. The time
        // reported covers the decode and the concealment together.
        int lost = frame;
        codec->Conceal(lost, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(Label(id));
}

// Apply calls this once per benchmark, and each Arg adds a separate run for that codec.
void EveryCodec(benchmark::internal::Benchmark* b)
{
    for (int id : kCodecIds)
        b->Arg(id);
}

}  // namespace

// The three registrations give 30 runs, ten codecs for each function. A codec added to kCodecIds
// joins all three.
BENCHMARK(Encode)->Apply(EveryCodec);
BENCHMARK(Decode)->Apply(EveryCodec);
BENCHMARK(DecodeThenConceal)->Apply(EveryCodec);
