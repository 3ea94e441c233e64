// G.726 at 32 kbit/s with the RTP packing of "G726-32", codec id 29.
#pragma once

#include <cstdint>

#include "codecs/audio_codec.h"
#include "codecs/codec_block_concealer.h"

struct g726_state_s;

// Run by the owning call's media thread.
class CodecG726 : public AudioCodec {
public:
    static constexpr int kSamplesPerFrame = 160;

    CodecG726();
    ~CodecG726() override;

    int Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out) override;
    int Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm) override;
    int Conceal(int& samples, int16_t* pcm) override;

    // Constants: the room of one frame, and every payload counts as one 20 ms packet.
    int BytesToSamples(int) const override { return 160; }
    int SamplesToBytes(int) const override { return 160; }
    int BytesToMs(int) const override { return 20; }

    bool IsReady() const override { return m_encoder && m_decoder; }

private:
    g726_state_s* m_encoder;
    g726_state_s* m_decoder;
    CodecBlockConcealer m_concealer;
};
