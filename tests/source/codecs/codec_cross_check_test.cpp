// Our G.711, GSM and G.726-32 payloads decoded by libavcodec's own decoders:
// they must agree with our decoder, which proves the bit order on the wire.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "call/call.h"
#include "codecs/audio_codecs.h"
#include "source/codecs/speech_fixture.h"

namespace {

using speech_fixture::SnrDb;
using speech_fixture::SpeechAt;

// The agreement asked of two decoders of one payload.
constexpr double kMinAgreementDb = 20.0;

// Decodes 20 ms packets with libavcodec; empty when the decoder is missing.
std::vector<int16_t> DecodeWithLibavcodec(AVCodecID id, int bitsPerCodedSample, const std::vector<std::vector<uint8_t>>& packets)
{
    std::vector<int16_t> pcm;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec)
        return pcm;
    // Nothing owns the context, packet and frame made here, so each path out of the function has
    // to free what it has allocated so far.
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // The payloads carry no header, so rate, channel count and code width must be set before the
    // decoder is opened.
    context->sample_rate = 8000;
    av_channel_layout_default(&context->ch_layout, 1);
    context->bits_per_coded_sample = bitsPerCodedSample;
    // A decoder that refuses these parameters gives an empty vector too, so callers must check the
    // size before they compare samples.
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return pcm;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet may yield no frame or several. The loop takes frames until libavcodec reports
    // that it needs more input or has reached the end.
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            EXPECT_EQ(frame->format, AV_SAMPLE_FMT_S16);
            // The format is signed 16-bit interleaved with one channel, so plane 0 holds all the
            // samples.
            const int16_t* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
            pcm.insert(pcm.end(), samples, samples + frame->nb_samples);
        }
    };
    for (const std::vector<uint8_t>& payload : packets) {
        // av_new_packet adds the padding behind the payload that libavcodec decoders may read
        // into, which a plain vector would not have.
        av_new_packet(packet, static_cast<int>(payload.size()));
        std::copy(payload.begin(), payload.end(), packet->data);
        EXPECT_EQ(avcodec_send_packet(context, packet), 0);
        // The decoder keeps its own reference if it needs one. Dropping ours lets the same packet
        // take the next payload.
        av_packet_unref(packet);
        drain();
    }
    // A null packet puts the decoder into draining, so that frames it still holds back come out in
    // the last call.
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pcm;
}

// One codec under both numberings: codecId makes our encoder and decoder, avId picks libavcodec's.
struct CrossCase {
    const char* name;
    int codecId;
    AVCodecID avId;
    int bitsPerCodedSample;
};

const CrossCase kCases[] = {
    {"PCMU", CODEC_PCMU, AV_CODEC_ID_PCM_MULAW, 8},
    {"PCMA", CODEC_PCMA, AV_CODEC_ID_PCM_ALAW, 8},
    {"GSM", CODEC_GSM, AV_CODEC_ID_GSM, 0},
    {"G726-32", CODEC_G726_32, AV_CODEC_ID_ADPCM_G726LE, 4},
};

TEST(CodecCrossCheckTest, LibavcodecDecodesOurPayloadsAsWeDo)
{
    REQUIRE_PROGRAMS("espeak-ng", "sox");
    const std::vector<int16_t>& speech = SpeechAt(8000);
    ASSERT_FALSE(speech.empty()) << "espeak-ng and sox made no speech fixture";
    for (const CrossCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // One encoder and one decoder serve the whole speech, since GSM and G.726 carry state from
        // packet to packet.
        std::unique_ptr<AudioCodec> encoder = Call::CreateCodec(c.codecId);
        std::unique_ptr<AudioCodec> decoder = Call::CreateCodec(c.codecId);
        ASSERT_TRUE(encoder && decoder);
        std::vector<std::vector<uint8_t>> packets;
        std::vector<int16_t> ours;
        std::vector<int16_t> out(2048);
        for (size_t at = 0; at + 160 <= speech.size(); at += 160) {
            // SamplesToBytes may give more than is written. For G.726 it says 160, Encode uses 80
            // and leaves 80 in bytes, and the resize below trims the payload to 80.
            std::vector<uint8_t> payload(encoder->SamplesToBytes(160));
            int samples = 160, bytes = static_cast<int>(payload.size());
            encoder->Encode(samples, &speech[at], bytes, payload.data());
            payload.resize(payload.size() - bytes);
            int inBytes = static_cast<int>(payload.size()), room = 2048;
            ASSERT_EQ(decoder->Decode(inBytes, payload.data(), room, out.data()), 0);
            ours.insert(ours.end(), out.begin(), out.begin() + (2048 - room));
            packets.push_back(std::move(payload));
        }
        const std::vector<int16_t> theirs = DecodeWithLibavcodec(c.avId, c.bitsPerCodedSample, packets);
        // The SNR compares sample by sample, so a missing or extra frame must stop the test first.
        ASSERT_EQ(theirs.size(), ours.size());
        EXPECT_GE(SnrDb(ours, theirs, ours.size()), kMinAgreementDb);
        // And both are close to what was spoken.
        EXPECT_GE(SnrDb(speech, theirs, theirs.size()), c.codecId == CODEC_GSM ? 8.0 : 18.0);
    }
}

// A swapped nibble order must be noticed: the check is not blind.
TEST(CodecCrossCheckTest, SwappedG726NibblesDisagree)
{
    REQUIRE_PROGRAMS("espeak-ng", "sox");
    const std::vector<int16_t>& speech = SpeechAt(8000);
    ASSERT_FALSE(speech.empty()) << "espeak-ng and sox made no speech fixture";
    std::unique_ptr<AudioCodec> encoder = Call::CreateCodec(CODEC_G726_32);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at + 160 <= speech.size(); at += 160) {
        std::vector<uint8_t> payload(80);
        int samples = 160, bytes = 80;
        encoder->Encode(samples, &speech[at], bytes, payload.data());
        // This swaps the two codes of each byte: 0x97 becomes 0x79.
        for (uint8_t& b : payload)
            b = static_cast<uint8_t>((b >> 4) | (b << 4));
        packets.push_back(std::move(payload));
    }
    const std::vector<int16_t> theirs = DecodeWithLibavcodec(AV_CODEC_ID_ADPCM_G726LE, 4, packets);
    // The swapped codes are still valid input, so the decoder must produce audio. An empty result
    // would leave nothing to compare.
    ASSERT_FALSE(theirs.empty());
    // The first test asks at least 18 dB of the same codec against the same speech, so 5 dB leaves
    // a wide gap between right and wrong order.
    EXPECT_LT(SnrDb(speech, theirs, theirs.size()), 5.0);
}

}  // namespace
