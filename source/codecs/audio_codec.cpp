// The codec interface's defaults.
#include "codecs/audio_codec.h"

#include <cstring>

#include "codecs/audio_codecs.h"

AudioCodec::AudioCodec(int codecId, int samplesPerFrame) : m_codecId(codecId), m_samplesPerFrame(samplesPerFrame)
{
    SetCodecId(codecId);
}

void AudioCodec::SetCodecId(int codecId)
{
    m_codecId = codecId;
    std::memset(m_name, 0, sizeof m_name);
    if (codecId >= 0 && codecId < kAudioCodecCount)
        std::strncpy(m_name, AudioCodecs[codecId].Name, kNameSize - 1);
}

int AudioCodec::Encode(int&, const int16_t*, int&, uint8_t*)
{
    return 0;
}

int AudioCodec::Decode(int&, const uint8_t*, int&, int16_t*)
{
    return 0;
}

int AudioCodec::Conceal(int&, int16_t*)
{
    return 0;
}

int AudioCodec::BytesToSamples(int bytes) const
{
    return bytes;
}

int AudioCodec::SamplesToBytes(int samples) const
{
    return samples;
}

int AudioCodec::BytesToMs(int bytes) const
{
    return bytes / 8;
}
