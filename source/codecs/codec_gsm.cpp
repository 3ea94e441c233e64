// GSM 06.10: 160 samples to 33 bytes per frame.
#include "codecs/codec_gsm.h"

#include <algorithm>
#include <array>

extern "C" {
#include <gsm.h>
}

#include "codecs/audio_codecs.h"

CodecGsm::CodecGsm() : AudioCodec(CODEC_GSM, kSamplesPerFrame), m_encoder(gsm_create()), m_decoder(gsm_create()) {}

CodecGsm::~CodecGsm()
{
    if (m_encoder)
        gsm_destroy(m_encoder);
    if (m_decoder)
        gsm_destroy(m_decoder);
}

int CodecGsm::Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out)
{
    if (!IsReady() || !pcm || !out)
        return 0;
    // libgsm takes its input as writable; keep the caller's samples untouched.
    std::array<gsm_signal, kSamplesPerFrame> frame;
    while (samples >= kSamplesPerFrame && bytes >= kFrameBytes) {
        std::copy_n(pcm, kSamplesPerFrame, frame.begin());
        gsm_encode(m_encoder, frame.data(), out);
        pcm += kSamplesPerFrame;
        out += kFrameBytes;
        samples -= kSamplesPerFrame;
        bytes -= kFrameBytes;
    }
    return 0;
}

int CodecGsm::Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm)
{
    if (!IsReady() || !in || !pcm)
        return 0;
    int result = 0;
    int16_t* const start = pcm;
    while (bytes >= kFrameBytes && samples >= kSamplesPerFrame) {
        // libgsm reads exactly one frame and refuses one without the frame signature.
        if (gsm_decode(m_decoder, const_cast<gsm_byte*>(in), pcm) != 0) {
            result = -1;
            break;
        }
        in += kFrameBytes;
        pcm += kSamplesPerFrame;
        bytes -= kFrameBytes;
        samples -= kSamplesPerFrame;
    }
    // The frames before a rejected one are real speech: they still feed the history.
    m_concealer.AfterDecode(start, static_cast<int>(pcm - start));
    return result;
}

int CodecGsm::Conceal(int& samples, int16_t* pcm)
{
    m_concealer.Conceal(samples, pcm);
    return 0;
}
