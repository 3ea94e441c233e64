// What G.711's two laws share: one byte a sample, 20 ms frames and the block concealer.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codecs/audio_codec.h"
#include "codecs/codec_block_concealer.h"

// `Law` gives `uint8_t EncodeSample(int16_t) const` and
// `int16_t DecodeSample(uint8_t) const`; they are called by name, not
// through the table of virtual functions, so each law's loop stays as
// fast as when it was written out. Run by the owning call's media thread.
template <typename Law>
class G711Codec : public AudioCodec {
public:
    static constexpr int kSamplesPerFrame = 160;

    int Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out) override
    {
        if (!pcm || !out || samples <= 0 || bytes <= 0)
            return 0;
        const int n = std::min(samples, bytes);
        for (int i = 0; i < n; ++i)
            out[i] = law().EncodeSample(pcm[i]);
        samples -= n;
        bytes -= n;
        return 0;
    }

    int Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm) override
    {
        if (!in || !pcm || bytes <= 0 || samples <= 0)
            return 0;
        const int n = std::min(samples, bytes);
        for (int i = 0; i < n; ++i)
            pcm[i] = law().DecodeSample(in[i]);
        bytes -= n;
        samples -= n;
        m_concealer.AfterDecode(pcm, n);
        return 0;
    }

    int Conceal(int& samples, int16_t* pcm) override
    {
        m_concealer.Conceal(samples, pcm);
        return 0;
    }

    int BytesToSamples(int bytes) const override { return bytes; }
    int SamplesToBytes(int samples) const override { return samples; }
    int BytesToMs(int bytes) const override { return bytes / 8; }

protected:
    explicit G711Codec(int codecId) : AudioCodec(codecId, kSamplesPerFrame) {}

private:
    const Law& law() const { return static_cast<const Law&>(*this); }

    CodecBlockConcealer m_concealer;
};
