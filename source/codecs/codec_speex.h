// Speex narrowband, wideband and ultra-wideband, codec ids 24, 25 and 26.
#pragma once

#include <cstdint>

#include <speex/speex_bits.h>

#include "codecs/audio_codec.h"

// Run by the owning call's media thread.
class CodecSpeex : public AudioCodec {
public:
    // The largest frame of any Speex mode (ultra-wideband, 20 ms at 32000 Hz).
    static constexpr int kMaxFrameSamples = 640;

    // `rate` 8000, 16000 or 32000 selects codec id 24, 25 or 26; any other
    // rate leaves the id 255 and the name empty (and runs narrowband).
    CodecSpeex(bool enhancement, int rate, bool vbr, int abr, int complexity, float quality);
    ~CodecSpeex() override;

    int Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out) override;
    // An empty payload is a lost packet: one frame is made up.
    int Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm) override;
    int Conceal(int& samples, int16_t* pcm) override;

    // Constants: the room of one frame, and every payload counts as one 20 ms packet.
    int BytesToSamples(int) const override { return 160; }
    int SamplesToBytes(int) const override { return 160; }
    int BytesToMs(int) const override { return 20; }

    bool IsReady() const override { return m_encoder.state && m_decoder.state; }

    int GetRate() const { return m_rate; }

private:
    struct Direction {
        void* state = nullptr;
        int frameSize = 0;
        SpeexBits bits;
    };

    Direction m_encoder;
    Direction m_decoder;
    bool m_enhancement;
    float m_quality;
    int m_rate;
    bool m_vbr;
    int m_abr;
    int m_complexity;
};
