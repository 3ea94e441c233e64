// iLBC (RFC 3951) in its 30 ms (codec id 27) and 20 ms (codec id 28) modes.
#pragma once

#include <cstdint>

#include "codecs/audio_codec.h"
#include "codecs/ilbc/ilbc_decoder.h"
#include "codecs/ilbc/ilbc_encoder.h"

// Run by the owning call's media thread; holds one encoder and one decoder state.
class CodeciLBC : public AudioCodec {
public:
    static constexpr int kFrameBytes30 = 50;
    static constexpr int kFrameBytes20 = 38;

    // mode30 selects 30 ms frames (id 27) over 20 ms ones (id 28); enhancer goes to the decoder.
    CodeciLBC(bool mode30, bool enhancer);

    // Whole frames while at least one frame of samples and one frame of room remain.
    int Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out) override;
    // Whole frames while at least one frame of bytes and one frame of room remain;
    // a damaged frame is replaced by the decoder's concealment.
    int Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm) override;
    // One made-up frame; nothing when the room is shorter than a frame.
    int Conceal(int& samples, int16_t* pcm) override;

    int BytesToSamples(int bytes) const override;
    int SamplesToBytes(int samples) const override;
    int BytesToMs(int bytes) const override;

    int GetFrameBytes() const { return m_frameBytes; }

private:
    int m_frameBytes;
    ilbc::EncoderState m_encoder;
    ilbc::DecoderState m_decoder;
};
