// G.711 mu-law (PCMU), codec id 0.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/audio_codec.h"
#include "codecs/codec_block_concealer.h"

// Run by the owning call's media thread; the tables are read-only after construction.
class CodecUlaw : public AudioCodec {
public:
    static constexpr int kSamplesPerFrame = 160;

    CodecUlaw();

    int Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out) override;
    int Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm) override;
    int Conceal(int& samples, int16_t* pcm) override;

    int BytesToSamples(int bytes) const override { return bytes; }
    int SamplesToBytes(int samples) const override { return samples; }
    int BytesToMs(int bytes) const override { return bytes / 8; }

    // One sample's code and one code's sample, as Encode and Decode use them.
    uint8_t EncodeSample(int16_t sample) const { return m_encodeTable[static_cast<uint16_t>(sample) >> 2]; }
    int16_t DecodeSample(uint8_t code) const { return m_decodeTable[code]; }

private:
    std::array<int16_t, 256> m_decodeTable;
    // Indexed by the top 14 bits of the sample: the encoder needs one shift and one load.
    std::array<uint8_t, 16384> m_encodeTable;
    CodecBlockConcealer m_concealer;
};
