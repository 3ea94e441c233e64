// G.711 A-law (PCMA), codec id 6.
#pragma once

#include <cstdint>

#include "codecs/audio_codec.h"
#include "codecs/codec_block_concealer.h"

// Run by the owning call's media thread.
class CodecAlaw : public AudioCodec {
public:
    static constexpr int kSamplesPerFrame = 160;

    CodecAlaw();

    int Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out) override;
    int Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm) override;
    int Conceal(int& samples, int16_t* pcm) override;

    int BytesToSamples(int bytes) const override { return bytes; }
    int SamplesToBytes(int samples) const override { return samples; }
    int BytesToMs(int bytes) const override { return bytes / 8; }

    static uint8_t AlawEncode(int16_t sample);
    static int16_t AlawDecode(uint8_t code);

private:
    CodecBlockConcealer m_concealer;
};
