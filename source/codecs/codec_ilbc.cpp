// The iLBC wrapper: 16-bit PCM to and from the coder's float frames.
#include "codecs/codec_ilbc.h"

#include "codecs/audio_codecs.h"

namespace {

// Clamping comes before the cast because converting a float outside the range of int16_t is
// undefined: 40000.0 gives 32767, while -1.7 gives -1.
int16_t ToSample(float v)
{
    if (v < -32768.0f)
        return -32768;
    if (v > 32767.0f)
        return 32767;
    return static_cast<int16_t>(v);  // truncation toward zero
}

}  // namespace

CodeciLBC::CodeciLBC(bool mode30, bool enhancer)
    : AudioCodec(mode30 ? CODEC_ILBC_30 : CODEC_ILBC_20, mode30 ? 240 : 160),
      m_frameBytes(mode30 ? kFrameBytes30 : kFrameBytes20)
{
    // Both states must run the mode that set m_frameBytes and the samples per frame, since the
    // loops below step by those sizes.
    ilbc::encoder_init(m_encoder, mode30 ? 30 : 20);
    ilbc::decoder_init(m_decoder, mode30 ? 30 : 20, enhancer);
}

int CodeciLBC::Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out)
{
    const int frame = GetSamplesPerFrame();
    if (!pcm || !out || samples < frame)
        return 0;
    float block[ilbc::kMaxBlockLength];
    // The reference arguments count down what is left: in 30 ms mode, 500 samples and 100 bytes of
    // room make two frames and leave 20 samples and no room.
    while (samples >= frame && bytes >= m_frameBytes) {
        for (int i = 0; i < frame; ++i)
            block[i] = pcm[i];
        ilbc::encode_frame(m_encoder, block, out);
        pcm += frame;
        samples -= frame;
        out += m_frameBytes;
        bytes -= m_frameBytes;
    }
    return 0;
}

int CodeciLBC::Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm)
{
    const int frame = GetSamplesPerFrame();
    if (!in || !pcm)
        return 0;
    float block[ilbc::kMaxBlockLength];
    while (bytes >= m_frameBytes && samples >= frame) {
        ilbc::decode_frame(m_decoder, in, static_cast<size_t>(m_frameBytes), block);
        for (int i = 0; i < frame; ++i)
            pcm[i] = ToSample(block[i]);
        in += m_frameBytes;
        bytes -= m_frameBytes;
        pcm += frame;
        samples -= frame;
    }
    return 0;
}

int CodeciLBC::Conceal(int& samples, int16_t* pcm)
{
    const int frame = GetSamplesPerFrame();
    // The frame is written whole, so a shorter room gets nothing rather than an overrun.
    if (!pcm || samples < frame)
        return 0;
    float block[ilbc::kMaxBlockLength];
    // Draws on the same decoder state as Decode, so lost and received frames must be handed over
    // in playing order.
    ilbc::conceal_frame(m_decoder, block);
    for (int i = 0; i < frame; ++i)
        pcm[i] = ToSample(block[i]);
    samples -= frame;
    return 0;
}

int CodeciLBC::BytesToSamples(int bytes) const
{
    // Multiplying first keeps part frames: 19 bytes in 20 ms mode give 19 * 160 / 38 = 80.
    return bytes * GetSamplesPerFrame() / m_frameBytes;
}

int CodeciLBC::SamplesToBytes(int samples) const
{
    // Dividing first drops a part frame: 300 samples in 20 ms mode count as one frame, 38 bytes.
    return samples / GetSamplesPerFrame() * m_frameBytes;
}

int CodeciLBC::BytesToMs(int bytes) const
{
    // At 8 samples per millisecond, 100 bytes in 30 ms mode give 100 * 30 / 50 = 60.
    return bytes * (GetSamplesPerFrame() / 8) / m_frameBytes;
}
