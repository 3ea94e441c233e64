// GSM 06.10 full rate through libgsm, codec id 1.
#pragma once

#include <cstdint>

#include "codecs/audio_codec.h"
#include "codecs/codec_block_concealer.h"

struct gsm_state;

// Run by the owning call's media thread.
class CodecGsm : public AudioCodec {
public:
    static constexpr int kSamplesPerFrame = 160;
    static constexpr int kFrameBytes = 33;

    CodecGsm();
    ~CodecGsm() override;

    int Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out) override;
    // -1 when libgsm rejects a frame; frames before it stay in the output.
    int Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm) override;
    int Conceal(int& samples, int16_t* pcm) override;

    int BytesToSamples(int bytes) const override { return bytes * kSamplesPerFrame / kFrameBytes; }
    int SamplesToBytes(int samples) const override { return samples / kSamplesPerFrame * kFrameBytes; }
    int BytesToMs(int bytes) const override { return bytes * 20 / kFrameBytes; }

    bool IsReady() const override { return m_encoder && m_decoder; }

private:
    gsm_state* m_encoder;
    gsm_state* m_decoder;
    CodecBlockConcealer m_concealer;
};
