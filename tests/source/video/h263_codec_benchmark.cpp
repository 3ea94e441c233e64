// One picture through the H.263 codec: encoded and cut into RFC 4629
// payloads, and payloads stripped and decoded, at QCIF and CIF.
#include <benchmark/benchmark.h>

#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "source/video/video_test_pattern.h"
#include "video/codec_h263.h"

namespace {

// Times the H.263 codec in both directions, one picture per iteration. Test patterns are loaded
// into a camera frame and encoded into payloads of at most 1350 bytes. The encoding run drops the
// payloads, while the decoding run collects them before the clock starts and then replays them in
// a circle.
constexpr size_t kLimit = 1350;
// Two groups of pictures: the run starts again on an intra picture.
constexpr int kPictures = 20;

VlmMedia::CodecH263 MakeCodec(int width, int height)
{
    H263Params params({CIFResolution(width, height, 15.0f)});
    // Counted in units of 100 bit/s, so 2560 means 256000 bit/s.
    params.maxBr = 2560;
    return VlmMedia::CodecH263(params);
}

std::vector<std::vector<uint8_t>> Patterns(int width, int height)
{
    std::vector<std::vector<uint8_t>> patterns;
    for (int i = 0; i < kPictures; ++i)
        patterns.push_back(videotest::Pattern(width, height, i));
    return patterns;
}

// Encodes every payload of one picture; false when the codec refused.
bool EncodePicture(VlmMedia::CodecH263& codec, AVFrame* camera, std::vector<std::vector<uint8_t>>* payloads)
{
    int last = 0;
    // Each call yields one payload and sets last on the final one, so a picture cut in three takes
    // three calls with the same frame.
    while (!last) {
        uint8_t out[kLimit];
        size_t length = 0;
        uint32_t increment = 0;
        if (codec.Encode(out, kLimit, length, increment, last, camera) != 0)
            return false;
        // The encoding run passes null here, which keeps the copying out of its timing.
        if (payloads != nullptr)
            payloads->emplace_back(out, out + length);
        // Keeps the compiler from dropping writes to a buffer that may have no other reader.
        benchmark::DoNotOptimize(out);
    }
    return true;
}

void BM_EncodeAndPacketise(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    VlmMedia::CodecH263 codec = MakeCodec(width, height);
    AVFrame* camera = av_frame_alloc();
    // av_frame_alloc gives a frame without pixel storage, so this comes before the first
    // LoadFrame.
    codec.GetBuffer(camera);
    const auto patterns = Patterns(width, height);
    int index = 0;
    for (auto _ : state) {
        const auto& picture = patterns[index++ % kPictures];
        codec.LoadFrame(picture.data(), picture.size(), camera);
        // SkipWithError marks the run as failed and lets no further iteration start.
        if (!EncodePicture(codec, camera, nullptr))
            state.SkipWithError("the encoder refused a picture");
    }
    av_frame_free(&camera);
}

void BM_DepacketiseAndDecode(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    VlmMedia::CodecH263 sender = MakeCodec(width, height);
    // A codec of its own, so decoding rests on the payloads alone and not on the encoder's state.
    VlmMedia::CodecH263 receiver = MakeCodec(width, height);
    AVFrame* camera = av_frame_alloc();
    AVFrame* decoded = av_frame_alloc();
    sender.GetBuffer(camera);
    std::vector<std::vector<std::vector<uint8_t>>> pictures(kPictures);
    const auto patterns = Patterns(width, height);
    for (int i = 0; i < kPictures; ++i) {
        sender.LoadFrame(patterns[i].data(), patterns[i].size(), camera);
        EncodePicture(sender, camera, &pictures[i]);
    }
    int index = 0;
    for (auto _ : state) {
        // All payloads of one picture make one iteration, so the time reported is per picture.
        for (const auto& payload : pictures[index++ % kPictures]) {
            int complete = 0;
            receiver.Decode(payload.data(), payload.size(), complete, decoded);
        }
    }
    av_frame_free(&camera);
    av_frame_free(&decoded);
}

BENCHMARK(BM_EncodeAndPacketise)->Args({176, 144})->Args({352, 288})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DepacketiseAndDecode)->Args({176, 144})->Args({352, 288})->Unit(benchmark::kMicrosecond);

}  // namespace
