// G.726-32: spandsp's coder one 4-bit code per sample; the RFC 3551 packing
// (earlier sample in the low nibble) is done here.
#include "codecs/codec_g726.h"

#include <algorithm>
#include <array>

#include "codecs/audio_codecs.h"
#include "codecs/spandsp_library.h"

namespace {

constexpr int kBitRate = 32000;
// Samples coded per call into the library, bounding the stack buffers.
constexpr int kChunkSamples = 320;

// A coder's state; null when spandsp cannot be loaded (the codec is then not ready).
g726_state_t* NewState()
{
    const SpanDspLibrary* spandsp = SpanDspLibrary::Get();
    return spandsp ? spandsp->g726_init(nullptr, kBitRate, G726_ENCODING_LINEAR, G726_PACKING_NONE) : nullptr;
}

// For a coder that has its states, so the library is loaded.
const SpanDspLibrary& SpanDsp()
{
    return *SpanDspLibrary::Get();
}

}  // namespace

CodecG726::CodecG726()
    : AudioCodec(CODEC_G726_32, kSamplesPerFrame),
      m_encoder(NewState()),
      m_decoder(NewState())
{
}

CodecG726::~CodecG726()
{
    if (m_encoder)
        SpanDsp().g726_free(m_encoder);
    if (m_decoder)
        SpanDsp().g726_free(m_decoder);
}

int CodecG726::Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out)
{
    if (!IsReady() || !pcm || !out)
        return 0;
    std::array<int16_t, kChunkSamples> linear;
    std::array<uint8_t, kChunkSamples> codes;
    while (samples > 0 && bytes > 0) {
        const int taken = std::min({samples, 2 * bytes, kChunkSamples});
        std::copy_n(pcm, taken, linear.begin());
        // An odd last sample is paired with silence so the byte is whole.
        const int coded = taken + (taken & 1);
        if (taken & 1)
            linear[taken] = 0;
        SpanDsp().g726_encode(m_encoder, codes.data(), linear.data(), coded);
        for (int i = 0; i < coded; i += 2)
            out[i / 2] = static_cast<uint8_t>((codes[i] & 0x0F) | ((codes[i + 1] & 0x0F) << 4));
        pcm += taken;
        out += coded / 2;
        samples -= taken;
        bytes -= coded / 2;
    }
    return 0;
}

int CodecG726::Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm)
{
    if (!IsReady() || !in || !pcm)
        return 0;
    std::array<uint8_t, kChunkSamples> codes;
    int16_t* const start = pcm;
    while (bytes > 0 && samples > 0) {
        const int pairs = std::min(bytes, kChunkSamples / 2);
        // The room may end after the earlier code of a byte; the byte is consumed then.
        const int wanted = std::min(2 * pairs, samples);
        for (int i = 0; i < wanted; ++i)
            codes[i] = (i & 1) ? (in[i / 2] >> 4) : (in[i / 2] & 0x0F);
        const int produced = SpanDsp().g726_decode(m_decoder, pcm, codes.data(), wanted);
        const int used = (wanted + 1) / 2;
        in += used;
        pcm += produced;
        bytes -= used;
        samples -= produced;
        if (produced != wanted)
            break;
    }
    m_concealer.AfterDecode(start, static_cast<int>(pcm - start));
    return 0;
}

int CodecG726::Conceal(int& samples, int16_t* pcm)
{
    m_concealer.Conceal(samples, pcm);
    return 0;
}
