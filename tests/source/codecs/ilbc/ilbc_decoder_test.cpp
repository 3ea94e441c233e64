// iLBC decoding: our frames through libavcodec's independent decoder, speech
// quality, loss concealment and damaged frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codecs/ilbc/ilbc_packing.h"
#include "source/codecs/ilbc/ilbc_test_util.h"

namespace {

using ilbc_test::BlockLength;
using ilbc_test::FrameBytes;

// Decodes each frame as one packet with libavcodec's iLBC decoder.
std::vector<float> DecodeWithLibavcodec(const std::vector<std::vector<uint8_t>>& frames, int modeMs)
{
    std::vector<float> out;
    // The lookup yields null when the linked libavcodec has no iLBC decoder. The empty result then
    // fails the caller's size check, so the test does not pass unnoticed.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ILBC);
    if (!codec)
        return out;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // libavcodec tells the two modes apart by the block size, 38 bytes for 20 ms and 50 for 30 ms,
    // so this must be set before the codec is opened.
    context->block_align = FrameBytes(modeMs);
    context->sample_rate = 8000;
    av_channel_layout_default(&context->ch_layout, 1);
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const auto& bytes : frames) {
        // The payload is copied into a packet of its own because av_new_packet adds the zeroed
        // padding that libavcodec's bit readers may run into.
        EXPECT_EQ(av_new_packet(packet, static_cast<int>(bytes.size())), 0);
        std::copy(bytes.begin(), bytes.end(), packet->data);
        EXPECT_EQ(avcodec_send_packet(context, packet), 0);
        // Sending takes the decoder's own reference to the data, so the packet can be emptied here
        // and used again for the next frame.
        av_packet_unref(packet);
        int produced = 0;
        // Drains the decoder until it asks for more input. One packet must give exactly one block,
        // 160 or 240 samples, which is why no flush follows the last frame.
        while (avcodec_receive_frame(context, frame) == 0) {
            EXPECT_EQ(frame->format, AV_SAMPLE_FMT_S16);
            const auto* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
            // The 16-bit samples become floats without scaling, since our decoder's output is on
            // the same scale and the two are subtracted directly.
            out.insert(out.end(), samples, samples + frame->nb_samples);
            produced += frame->nb_samples;
        }
        EXPECT_EQ(produced, BlockLength(modeMs));
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}

// Runs one decoder over the whole signal, so each block depends on the frames before it. With
// lossEvery = 5, frames 4, 9, 14 and so on are concealed instead of decoded; 0 means no loss.
std::vector<float> DecodeAll(const std::vector<std::vector<uint8_t>>& frames, int modeMs, bool enhancer,
                             int lossEvery = 0)
{
    ilbc::DecoderState decoder;
    ilbc::decoder_init(decoder, modeMs, enhancer);
    std::vector<float> out;
    float block[ilbc::kMaxBlockLength];
    for (size_t i = 0; i < frames.size(); ++i) {
        // The test for zero comes first because it also keeps the modulo from dividing by zero.
        // The last frame of each group is the lost one, so with groups of two or more a good frame
        // precedes the first loss.
        if (lossEvery > 0 && i % lossEvery == static_cast<size_t>(lossEvery - 1))
            ilbc::conceal_frame(decoder, block);
        else
            EXPECT_TRUE(ilbc::decode_frame(decoder, frames[i].data(), frames[i].size(), block));
        // A lost frame adds a full block too, which keeps lossy and clean output aligned sample by
        // sample. The buffer fits the longer mode, so just this mode's length is copied.
        out.insert(out.end(), block, block + BlockLength(modeMs));
    }
    return out;
}

// The parameter is the frame duration in milliseconds.
class IlbcModeTest : public ::testing::TestWithParam<int> {};

TEST_P(IlbcModeTest, LibavcodecDecodesOurFramesAsWeDo)
{
    const int mode = GetParam();
    const auto speech = ilbc_test::Speech();
    // A missing or unreadable fixture loads as an empty vector. More than 8000 samples means over
    // one second of speech.
    ASSERT_GT(speech.size(), 8000u);
    const auto& frames = ilbc_test::SpeechFrames(mode);
    const auto theirs = DecodeWithLibavcodec(frames, mode);
    // SnrDb stops at the shorter signal, so a missing tail would go uncounted without this check.
    ASSERT_EQ(theirs.size(), frames.size() * BlockLength(mode));
    // libavcodec's decoder has no enhancer: compare with ours without it.
    const auto ours = DecodeAll(frames, mode, false);
    // Every frame counts, the first ones included.
    EXPECT_GE(ilbc_test::SnrDb(theirs, ours, 0), 25.0);
}

TEST_P(IlbcModeTest, SpeechKeepsItsWaveform)
{
    const int mode = GetParam();
    const auto speech = ilbc_test::Speech();
    const auto reference = ilbc_test::HighPassed(speech);
    const auto& frames = ilbc_test::SpeechFrames(mode);
    struct Case {
        bool enhancer;
        int delay;
    };
    // The enhancer puts the output 40 or 80 samples late, and the SNR must be read at that shift.
    // The 10 dB floor allows noise of a tenth of the signal's energy.
    for (const Case c : {Case{false, 0}, Case{true, ilbc_test::EnhancerDelay(mode)}}) {
        const auto decoded = DecodeAll(frames, mode, c.enhancer);
        EXPECT_GE(ilbc_test::SnrDb(reference, decoded, c.delay), 10.0) << "enhancer " << c.enhancer;
    }
}

TEST_P(IlbcModeTest, LostFramesAreConcealed)
{
    const int mode = GetParam();
    const int length = BlockLength(mode);
    const auto speech = ilbc_test::Speech();
    const auto& frames = ilbc_test::SpeechFrames(mode);
    constexpr int kLossEvery = 5;
    for (const bool enhancer : {false, true}) {
        const auto clean = DecodeAll(frames, mode, enhancer);
        const auto lossy = DecodeAll(frames, mode, enhancer, kLossEvery);
        // Where speech went on, the made-up frame carries sound of a like level.
        int voiced = 0;
        // Start and step must match the loss pattern in DecodeAll, or good frames would be
        // measured. As f is at least 4, the frame before it exists.
        for (size_t f = kLossEvery - 1; f < frames.size(); f += kLossEvery) {
            const double before = ilbc_test::Rms(&clean[(f - 1) * length], length);
            const double expected = ilbc_test::Rms(&clean[f * length], length);
            // Pauses and the edges of speech are left out: both the frame before and the lost one
            // must be loud enough for a comparison of levels to mean something.
            if (before < 300.0 || expected < 300.0)
                continue;
            ++voiced;
            const double made = ilbc_test::Rms(&lossy[f * length], length);
            EXPECT_GT(made, 0.1 * expected) << "frame " << f << " enhancer " << enhancer;
            // The ceiling follows the louder of the two frames, so carrying on a level that the
            // speech has just left is allowed. With 1000 before and 400 expected, the made-up
            // frame must lie between 40 and 3000.
            EXPECT_LT(made, 3.0 * std::max(before, expected)) << "frame " << f << " enhancer " << enhancer;
        }
        // Without this, the loop could skip every lost frame as too quiet and still pass.
        EXPECT_GT(voiced, 2);
        // A fifth of the frames lost still leaves the speech mostly intact.
        const int delay = enhancer ? ilbc_test::EnhancerDelay(mode) : 0;
        // 3 dB means the noise holds about half the signal's energy.
        EXPECT_GE(ilbc_test::SnrDb(ilbc_test::HighPassed(speech), lossy, delay), 3.0) << "enhancer " << enhancer;
    }
}

TEST_P(IlbcModeTest, LongLossFadesToSilence)
{
    const int mode = GetParam();
    const int length = BlockLength(mode);
    const auto& frames = ilbc_test::SpeechFrames(mode);
    ilbc::DecoderState decoder;
    ilbc::decoder_init(decoder, mode, true);
    float block[ilbc::kMaxBlockLength];
    // Into the loudest part of the sentence, then nothing arrives for a while.
    size_t loudest = 0;
    double loudestRms = 0.0;
    // The first pass only looks for the frame with the highest output level.
    for (size_t f = 0; f < frames.size(); ++f) {
        ilbc::decode_frame(decoder, frames[f].data(), frames[f].size(), block);
        const double rms = ilbc_test::Rms(block, length);
        if (rms > loudestRms) {
            loudestRms = rms;
            loudest = f;
        }
    }
    // Starting afresh lets the second pass repeat the first one exactly and stop right after the
    // loudest frame, so the loss begins from that state.
    ilbc::decoder_init(decoder, mode, true);
    for (size_t f = 0; f <= loudest; ++f)
        ilbc::decode_frame(decoder, frames[f].data(), frames[f].size(), block);
    ilbc::conceal_frame(decoder, block);
    EXPECT_GT(ilbc_test::Rms(block, length), 0.05 * loudestRms);
    // Eleven more losses make twelve in a row, 240 ms or 360 ms of missing sound.
    for (int lost = 1; lost < 12; ++lost)
        ilbc::conceal_frame(decoder, block);
    EXPECT_LT(ilbc_test::Rms(block, length), 1.0);
    // And the next good frame is decoded normally again.
    ilbc::decode_frame(decoder, frames[loudest].data(), frames[loudest].size(), block);
    for (int i = 0; i < length; ++i)
        ASSERT_TRUE(std::isfinite(block[i]));
}

// The generator names the runs Mode20 and Mode30, so a failure shows its mode.
INSTANTIATE_TEST_SUITE_P(Modes, IlbcModeTest, ::testing::Values(20, 30),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

// Frames an encoder never writes are concealed, with every read inside the payload.
TEST(IlbcDecoderTest, DamagedFramesAreConcealedSafely)
{
    struct Case {
        const char* name;
        int mode;
        int size;
        // Changes the unpacked fields before they are packed again. The spare bit belongs to no
        // field, so it has a flag of its own and is set in the packed bytes.
        void (*damage)(ilbc::FrameParameters& p);
        bool spareBit;
        bool decoded;
    };
    const auto startZero = [](ilbc::FrameParameters& p) { p.start = 0; };
    // 7 is the largest value that the three start bits of a 30 ms frame can carry, so it survives
    // packing.
    const auto startHigh = [](ilbc::FrameParameters& p) { p.start = 7; };
    // The index has seven bits, but the 20 ms extension codebook has 126 vectors, so 126 and 127
    // point at nothing.
    const auto extensionTop = [](ilbc::FrameParameters& p) { p.extraIndex[1] = 127; };
    const auto nothing = [](ilbc::FrameParameters&) {};
    const Case cases[] = {
        {"intact 20", 20, 38, nothing, false, true},
        {"intact 30", 30, 50, nothing, false, true},
        {"spare bit set", 30, 50, nothing, true, false},
        {"start position 0", 20, 38, startZero, false, false},
        {"start position past the frame", 30, 50, startHigh, false, false},
        {"extension index without a vector", 20, 38, extensionTop, false, false},
        {"30 ms frame to a 20 ms decoder", 20, 50, nothing, false, false},
        {"20 ms frame to a 30 ms decoder", 30, 38, nothing, false, false},
        {"empty payload", 30, 0, nothing, false, false},
    };
    for (const Case& c : cases) {
        const auto& frames = ilbc_test::SpeechFrames(c.mode);
        ilbc::FrameParameters p;
        // Each case starts from a real frame, and frames 0 to 39 are decoded ahead of it below, so
        // the damage alone decides the outcome.
        ASSERT_TRUE(ilbc::unpack_frame(frames[40].data(), c.mode == 30, p)) << c.name;
        c.damage(p);
        std::vector<uint8_t> bytes(FrameBytes(c.mode));
        ilbc::pack_frame(p, c.mode == 30, bytes.data());
        if (c.spareBit)
            bytes.back() |= 0x01;
        bytes.resize(c.size);  // exactly the payload, so a read past it is caught

        ilbc::DecoderState decoder;
        ilbc::decoder_init(decoder, c.mode, true);
        float block[ilbc::kMaxBlockLength];
        for (int f = 0; f < 40; ++f)
            ilbc::decode_frame(decoder, frames[f].data(), frames[f].size(), block);
        // The return value tells decoding from concealment; the block must hold finite samples
        // either way.
        EXPECT_EQ(ilbc::decode_frame(decoder, bytes.empty() ? nullptr : bytes.data(), bytes.size(), block),
                  c.decoded)
            << c.name;
        for (int i = 0; i < BlockLength(c.mode); ++i)
            ASSERT_TRUE(std::isfinite(block[i])) << c.name;
    }
}

TEST(IlbcDecoderTest, RandomBytesDecodeToBoundedSound)
{
    // A fixed seed gives the same bytes on every run. The generator carries on from one mode to
    // the next.
    std::mt19937 random(3951);
    for (const int mode : {20, 30}) {
        ilbc::DecoderState decoder;
        ilbc::decoder_init(decoder, mode, true);
        float block[ilbc::kMaxBlockLength];
        for (int f = 0; f < 200; ++f) {
            std::vector<uint8_t> bytes(FrameBytes(mode));
            for (auto& b : bytes)
                b = static_cast<uint8_t>(random());
            // The result is ignored because random bytes may be decoded or concealed. One decoder
            // takes all 200 frames, so trouble can build up in its state.
            ilbc::decode_frame(decoder, bytes.data(), bytes.size(), block);
            for (int i = 0; i < BlockLength(mode); ++i)
                ASSERT_TRUE(std::isfinite(block[i])) << "mode " << mode << " frame " << f;
        }
    }
}

TEST(IlbcDecoderTest, AFrameWhoseFilterComesOutOfOrderIsConcealedWithoutGrowing)
{
    // A 20 ms frame no encoder made (found by fuzzing): its split LSF vectors
    // come out of order. Before, each concealed frame after it was thousands
    // of times louder than the last, up to infinity.
    const std::vector<uint8_t> frame = {
        0xc5, 0x49, 0xf6, 0xc1, 0x3f, 0x90, 0x0d, 0x81, 0x5f, 0xcc, 0xce, 0x6c, 0x01,
        0xa5, 0x0d, 0x8b, 0x1d, 0x59, 0x01, 0xa5, 0x0d, 0x8b, 0x1d, 0x59, 0xf2, 0xd6,
        0xad, 0x1c, 0x61, 0xc0, 0xa0, 0xf6, 0xab, 0x2a, 0x2b, 0x9f, 0xd3, 0x60,
    };
    for (const bool enhancer : {false, true}) {
        ilbc::DecoderState decoder;
        ilbc::decoder_init(decoder, 20, enhancer);
        float block[ilbc::kMaxBlockLength];
        // The frame must be accepted: if it were refused, its filter would never reach the
        // concealment under test.
        ASSERT_TRUE(ilbc::decode_frame(decoder, frame.data(), frame.size(), block));
        std::vector<float> peaks;
        for (int f = 0; f < 20; ++f) {
            ilbc::conceal_frame(decoder, block);
            float peak = 0.0f;
            for (int i = 0; i < BlockLength(20); ++i) {
                ASSERT_TRUE(std::isfinite(block[i])) << "enhancer " << enhancer << " frame " << f;
                peak = std::max(peak, std::fabs(block[i]));
            }
            // Peaks must stay within the 16-bit range, a much tighter bound than being finite.
            EXPECT_LT(peak, 32768.0f) << "enhancer " << enhancer << " frame " << f;
            peaks.push_back(peak);
        }
        // A long loss fades: the last concealed frames are no louder than the first.
        EXPECT_LE(peaks.back(), std::max(peaks[0], peaks[1])) << "enhancer " << enhancer;
    }
}

}  // namespace
