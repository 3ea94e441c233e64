// The iLBC wrapper's frame arithmetic.
#include "codec_ilbc.h"

#include "audio_codecs.h"

CodeciLBC::CodeciLBC(bool mode30, bool /*enhancer*/)
    : AudioCodec(mode30 ? CODEC_ILBC_30 : CODEC_ILBC_20, mode30 ? 240 : 160),
      m_frameBytes(mode30 ? kFrameBytes30 : kFrameBytes20)
{
}

int CodeciLBC::BytesToSamples(int bytes) const
{
    return bytes * GetSamplesPerFrame() / m_frameBytes;
}

int CodeciLBC::SamplesToBytes(int samples) const
{
    return samples / GetSamplesPerFrame() * m_frameBytes;
}

int CodeciLBC::BytesToMs(int bytes) const
{
    return bytes * (GetSamplesPerFrame() / 8) / m_frameBytes;
}
