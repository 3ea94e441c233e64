// Every codec through the interface the streams use: speech round trips with
// an SNR floor and exact payload sizes, the defaults of the interface, and
// the codec objects a call can make.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "call/call.h"
#include "codecs/audio_codec.h"
#include "codecs/audio_codecs.h"
#include "source/codecs/speech_fixture.h"

namespace {

using speech_fixture::AlignedSnrDb;
using speech_fixture::SpeechAt;

// The receive room the streams offer to Decode.
constexpr int kDecodeRoom = 2048;

struct Packetised {
    std::vector<int16_t> decoded;
    std::vector<int> payloadSizes;
};

// Encodes `pcm` a packet at a time as a stream's send side does, and decodes
// each payload as its receive side does.
Packetised RoundTrip(AudioCodec& encoder, AudioCodec& decoder, const std::vector<int16_t>& pcm)
{
    Packetised result;
    const int frame = encoder.GetSamplesPerFrame();
    const int room = encoder.SamplesToBytes(frame);
    std::vector<uint8_t> payload(room);
    std::vector<int16_t> out(kDecodeRoom);
    for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
        int samples = frame, bytes = room;
        encoder.Encode(samples, &pcm[at], bytes, payload.data());
        EXPECT_EQ(samples, 0);
        const int size = room - bytes;
        result.payloadSizes.push_back(size);
        int inBytes = size, outRoom = kDecodeRoom;
        EXPECT_EQ(decoder.Decode(inBytes, payload.data(), outRoom, out.data()), 0);
        result.decoded.insert(result.decoded.end(), out.begin(), out.begin() + (kDecodeRoom - outRoom));
    }
    return result;
}

struct SpeechCase {
    const char* name;
    int codecId;
    int rate;
    int samplesPerFrame;
    int payloadBytes;  // of every packet
    double minSnrDb;
    size_t minDelay, maxDelay;  // where the coder's own delay lies
};

const SpeechCase kSpeechCases[] = {
    // Waveform coders keep the waveform; the speech coders (GSM, G.729,
    // Speex, iLBC) keep what the ear hears, so their waveform SNR is low by
    // design. iLBC's delay is its decoder's enhancer, which calls switch on.
    {"PCMU", CODEC_PCMU, 8000, 160, 160, 34.0, 0, 0},
    {"PCMA", CODEC_PCMA, 8000, 160, 160, 34.0, 0, 0},
    {"GSM", CODEC_GSM, 8000, 160, 33, 8.0, 0, 4},
    {"G729", CODEC_G729, 8000, 160, 20, 3.5, 30, 50},
    {"speex 8000", CODEC_SPEEX_NB, 8000, 160, 21, 3.0, 70, 90},
    {"speex 16000", CODEC_SPEEX_WB, 16000, 320, 33, 5.0, 200, 240},
    {"speex 32000", CODEC_SPEEX_UWB, 32000, 640, 75, 6.5, 480, 540},
    {"G726-32", CODEC_G726_32, 8000, 160, 80, 18.0, 0, 4},
    {"iLBC 20 ms", CODEC_ILBC_20, 8000, 160, 38, 5.0, 40, 40},
    {"iLBC 30 ms", CODEC_ILBC_30, 8000, 240, 50, 5.0, 80, 80},
};

TEST(AudioCodecTest, SpeechRoundTripPerCodec)
{
    REQUIRE_PROGRAMS("espeak-ng", "sox");
    for (const SpeechCase& c : kSpeechCases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t>& speech = SpeechAt(c.rate);
        ASSERT_FALSE(speech.empty()) << "espeak-ng and sox made no speech fixture";
        std::unique_ptr<AudioCodec> encoder = Call::CreateCodec(c.codecId);
        std::unique_ptr<AudioCodec> decoder = Call::CreateCodec(c.codecId);
        ASSERT_TRUE(encoder && decoder);
        EXPECT_EQ(encoder->GetSamplesPerFrame(), c.samplesPerFrame);
        const Packetised result = RoundTrip(*encoder, *decoder, speech);
        for (int size : result.payloadSizes)
            ASSERT_EQ(size, c.payloadBytes);
        ASSERT_EQ(result.decoded.size(), result.payloadSizes.size() * c.samplesPerFrame);
        const double snr =
            AlignedSnrDb(speech, result.decoded, result.decoded.size() - c.maxDelay, c.minDelay, c.maxDelay);
        EXPECT_GE(snr, c.minSnrDb);
    }
}

const int kAllCodecs[] = {CODEC_PCMU, CODEC_PCMA, CODEC_GSM, CODEC_G729, CODEC_SPEEX_NB,
                          CODEC_SPEEX_WB, CODEC_SPEEX_UWB, CODEC_G726_32, CODEC_ILBC_30, CODEC_ILBC_20};

TEST(AudioCodecTest, MissingBuffersAreNeverTouched)
{
    for (int id : kAllCodecs) {
        SCOPED_TRACE(AudioCodecs[id].Name);
        std::unique_ptr<AudioCodec> codec = Call::CreateCodec(id);
        int16_t pcm[640] = {};
        uint8_t payload[160] = {};
        int samples = codec->GetSamplesPerFrame(), bytes = 160;
        codec->Encode(samples, nullptr, bytes, payload);
        codec->Encode(samples, pcm, bytes, nullptr);
        EXPECT_EQ(samples, codec->GetSamplesPerFrame());
        EXPECT_EQ(bytes, 160);
        int room = 640;
        codec->Decode(bytes, nullptr, room, pcm);
        codec->Decode(bytes, payload, room, nullptr);
        codec->Conceal(room, nullptr);
        EXPECT_EQ(bytes, 160);
        EXPECT_EQ(room, 640);
    }
}

TEST(AudioCodecTest, TheInterfaceDefaultsDoNothing)
{
    AudioCodec codec(CODEC_G723, 240);
    EXPECT_STREQ(codec.GetName(), "G723");
    EXPECT_EQ(codec.GetCodecId(), CODEC_G723);
    EXPECT_EQ(codec.GetSamplesPerFrame(), 240);
    int16_t pcm[4] = {1, 2, 3, 4};
    uint8_t bytes[4] = {};
    int samples = 4, room = 4;
    EXPECT_EQ(codec.Encode(samples, pcm, room, bytes), 0);
    EXPECT_EQ(codec.Decode(room, bytes, samples, pcm), 0);
    EXPECT_EQ(codec.Conceal(samples, pcm), 0);
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(room, 4);
    EXPECT_STREQ(AudioCodec(kNoCodec, 160).GetName(), "");
}

}  // namespace
