// G.729 Annex A/B: 80 samples to 10 bytes per coder frame, two frames a packet.
#include "codecs/codec_g729ab.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include "codecs/audio_codecs.h"

namespace {

// Voice activity detection stays off: every frame is a speech frame, never a
// silence description, so peers without Annex B decode every packet.
constexpr uint8_t kVadEnabled = 0;

}  // namespace

CodecG729AB::CodecG729AB()
    : AudioCodec(CODEC_G729, kSamplesPerFrame),
      m_encoder(initBcg729EncoderChannel(kVadEnabled)),
      m_decoder(initBcg729DecoderChannel())
{
}

CodecG729AB::~CodecG729AB()
{
    if (m_encoder)
        closeBcg729EncoderChannel(m_encoder);
    if (m_decoder)
        closeBcg729DecoderChannel(m_decoder);
}

int CodecG729AB::Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out)
{
    if (!IsReady() || !pcm || !out || samples < kSamplesPerFrame || bytes < 2 * kCoderBytes)
        return -1;
    while (samples >= kCoderSamples && bytes >= kCoderBytes) {
        uint8_t length = 0;
        bcg729Encoder(m_encoder, pcm, out, &length);
        pcm += kCoderSamples;
        out += length;
        samples -= kCoderSamples;
        bytes -= length;
        if (length == 0)
            break;
    }
    return 0;
}

int CodecG729AB::Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm)
{
    if (!IsReady() || !in || !pcm || bytes < kCoderBytes || samples < kCoderSamples)
        return -1;
    int16_t* const start = pcm;
    while (bytes >= kCoderBytes && samples >= kCoderSamples) {
        bcg729Decoder(m_decoder, in, kCoderBytes, 0, 0, 0, pcm);
        in += kCoderBytes;
        pcm += kCoderSamples;
        bytes -= kCoderBytes;
        samples -= kCoderSamples;
    }
    m_concealer.AfterDecode(start, static_cast<int>(pcm - start));
    return 0;
}

int CodecG729AB::Conceal(int& samples, int16_t* pcm)
{
    m_concealer.Conceal(samples, pcm);
    return 0;
}
