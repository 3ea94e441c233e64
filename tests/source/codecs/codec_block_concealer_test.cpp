// Loss concealment of the five codecs that use the block concealer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "call/call.h"
#include "codecs/audio_codecs.h"
#include "codecs/codec_ulaw.h"

namespace {

const int kConcealingCodecs[] = {CODEC_PCMU, CODEC_PCMA, CODEC_GSM, CODEC_G729, CODEC_G726_32};

// A voiced sound: 125 Hz with two harmonics, loud enough to leave a pitch.
std::vector<int16_t> Voiced(int samples)
{
    std::vector<int16_t> pcm(samples);
    for (int i = 0; i < samples; ++i) {
        const double t = i / 8000.0;
        // The peaks add up to at most 12500, which fits in 16 bits. At 8000 samples a second, 125
        // Hz repeats every 64 samples, and so do its harmonics.
        pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 125 * t) + 3000 * std::sin(2 * M_PI * 250 * t) +
                                      1500 * std::sin(2 * M_PI * 375 * t));
    }
    return pcm;
}

// Sums the squares as double, because a few loud samples would already overflow a 32-bit integer.
// The result is 0 only when every sample is 0, which the silence checks rely on.
double Energy(const int16_t* pcm, int n)
{
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += double(pcm[i]) * pcm[i];
    return sum;
}

// Runs `packets` 20 ms packets of voiced sound through an encoder and the decoder.
void Feed(AudioCodec& decoder, int packets)
{
    // The encoder is made from the decoder's own id, so one helper serves every codec. What stays
    // behind after Feed is the decoder's history, from which a later Conceal works.
    std::unique_ptr<AudioCodec> encoder = Call::CreateCodec(decoder.GetCodecId());
    const std::vector<int16_t> pcm = Voiced(160 * packets);
    std::vector<uint8_t> payload(encoder->SamplesToBytes(160));
    std::vector<int16_t> out(2048);
    for (int p = 0; p < packets; ++p) {
        int samples = 160, bytes = static_cast<int>(payload.size());
        encoder->Encode(samples, &pcm[160 * p], bytes, payload.data());
        int inBytes = static_cast<int>(payload.size()) - bytes, room = 2048;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(decoder.Decode(inBytes, payload.data(), room, out.data()), 0);
    }
}

TEST(CodecBlockConcealerTest, APacketIsTwoBlocksAndAPartialBlockIsLeftUnfilled)
{
    for (int id : kConcealingCodecs) {
        SCOPED_TRACE(AudioCodecs[id].Name);
        std::unique_ptr<AudioCodec> decoder = Call::CreateCodec(id);
        Feed(*decoder, 10);

        // The buffer starts at zero, so energy in both halves can only come from Conceal having
        // filled two blocks of 80 samples.
        std::vector<int16_t> made(160, 0);
        int samples = 160;
        EXPECT_EQ(decoder->Conceal(samples, made.data()), 0);
        EXPECT_EQ(samples, 0);
        EXPECT_GT(Energy(made.data(), 80), 0);
        EXPECT_GT(Energy(made.data() + 80, 80), 0);

        // 12345 marks samples that must not be written. Of 100 samples one whole block is made,
        // the count left is 20, and positions 80 to 99 keep the mark.
        std::vector<int16_t> partial(100, 12345);
        samples = 100;
        EXPECT_EQ(decoder->Conceal(samples, partial.data()), 0);
        EXPECT_EQ(samples, 20);
        EXPECT_EQ(partial[80], 12345);
        EXPECT_EQ(partial[99], 12345);

        // One sample short of a block, so nothing is made and the count stays as it was.
        samples = 79;
        EXPECT_EQ(decoder->Conceal(samples, partial.data()), 0);
        EXPECT_EQ(samples, 79);
    }
}

TEST(CodecBlockConcealerTest, ConcealingSilenceGivesSilence)
{
    for (int id : kConcealingCodecs) {
        SCOPED_TRACE(AudioCodecs[id].Name);
        std::unique_ptr<AudioCodec> decoder = Call::CreateCodec(id);
        // This decoder has had no packet, so its history holds no sound. The buffer starts at 1 so
        // that the silence must really be written and not just left in place.
        std::vector<int16_t> made(160, 1);
        int samples = 160;
        EXPECT_EQ(decoder->Conceal(samples, made.data()), 0);
        EXPECT_EQ(Energy(made.data(), 160), 0);
    }
}

TEST(CodecBlockConcealerTest, LongLossesFadeToSilence)
{
    for (int id : kConcealingCodecs) {
        SCOPED_TRACE(AudioCodecs[id].Name);
        std::unique_ptr<AudioCodec> decoder = Call::CreateCodec(id);
        Feed(*decoder, 10);
        std::vector<int16_t> made(160);
        // Larger than any energy 160 samples can have, so the first packet always passes.
        double previous = 1e300;
        // Three packets are six lost blocks, and the energy may not rise from one packet to the
        // next. The call after the loop makes blocks seven and eight.
        for (int packet = 0; packet < 3; ++packet) {
            int samples = 160;
            decoder->Conceal(samples, made.data());
            const double energy = Energy(made.data(), 160);
            EXPECT_LE(energy, previous) << packet;
            previous = energy;
        }
        // The seventh lost block and later are silent.
        int samples = 160;
        decoder->Conceal(samples, made.data());
        EXPECT_EQ(Energy(made.data(), 160), 0);
    }
}

TEST(CodecBlockConcealerTest, TheFirstBlockAfterALossFadesInAndTheNextIsPlain)
{
    CodecUlaw decoder;
    Feed(decoder, 10);
    std::vector<int16_t> made(160);
    int samples = 160;
    decoder.Conceal(samples, made.data());

    std::vector<uint8_t> payload(160);
    const std::vector<int16_t> pcm = Voiced(160);
    for (int i = 0; i < 160; ++i)
        payload[i] = decoder.EncodeSample(pcm[(i + 37) % 160]);
    std::vector<int16_t> out(160);
    int bytes = 160, room = 160;
    ASSERT_EQ(decoder.Decode(bytes, payload.data(), room, out.data()), 0);
    int changedFirst = 0, changedSecond = 0;
    for (int i = 0; i < 160; ++i) {
        // DecodeSample gives the plain value of a code, without any fade, so a difference shows
        // that Decode mixed in something else. This may happen only in the first 80 samples after
        // the loss.
        const bool changed = out[i] != decoder.DecodeSample(payload[i]);
        (i < 80 ? changedFirst : changedSecond) += changed;
    }
    EXPECT_GT(changedFirst, 0);
    EXPECT_EQ(changedSecond, 0);
}

}  // namespace
