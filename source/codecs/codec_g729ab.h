// G.729 Annex A with Annex B through bcg729, codec id 16.
#pragma once

#include <cstdint>

#include "codecs/audio_codec.h"
#include "codecs/codec_block_concealer.h"

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

// Run by the owning call's media thread.
class CodecG729AB : public AudioCodec {
public:
    static constexpr int kSamplesPerFrame = 160;
    // One coder frame: 10 ms, 80 samples, 10 bytes; a packet carries two.
    static constexpr int kCoderSamples = 80;
    static constexpr int kCoderBytes = 10;

    CodecG729AB();
    ~CodecG729AB() override;

    // -1 without work unless a whole packet (160 samples, 20 bytes of room) is offered.
    int Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out) override;
    // -1 without work unless one whole coder frame and its room are there.
    int Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm) override;
    int Conceal(int& samples, int16_t* pcm) override;

    int BytesToSamples(int bytes) const override { return bytes * 8; }
    int SamplesToBytes(int samples) const override { return samples / 8; }
    int BytesToMs(int bytes) const override { return bytes; }

    bool IsReady() const override { return m_encoder && m_decoder; }

private:
    bcg729EncoderChannelContextStruct_struct* m_encoder;
    bcg729DecoderChannelContextStruct_struct* m_decoder;
    CodecBlockConcealer m_concealer;
};
