// A sound of the GUI and its life as an engine sound.
#include "foundation/sound_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "bindings/engine_table.h"
#include "foundation/sound_queue.h"

namespace {

// Amplitude of each component of a dual tone: two together stay below 16-bit full scale.
constexpr double kDualToneAmplitude = 13106.8;
// Key tones: the high group about 2 dB above the low one, as dial pads sound.
constexpr double kKeyToneHighLevel = 0.25;
constexpr double kKeyToneLowLevel = 0.198;

struct FrequencyPair {
    double first;
    double second;
};

// The given frequencies of the tone types. A dual tone takes i * f * pi / rate
// as its phase, so each sounds at half the value given here (the ring at 440
// and 480 Hz, the ringback at 220 and 240 Hz).
constexpr FrequencyPair kToneTypes[] = {{880, 960}, {440, 480}, {880, 880}};

// Low and high group of the keys 0-9, *, #, A-D.
constexpr FrequencyPair kKeyTones[] = {
    {941, 1336}, {697, 1209}, {697, 1336}, {697, 1477}, {770, 1209}, {770, 1336}, {770, 1477}, {852, 1209},
    {852, 1336}, {852, 1477}, {941, 1209}, {941, 1477}, {697, 1633}, {770, 1633}, {852, 1633}, {941, 1633},
};

// rate x seconds, truncated; none for a duration that is not positive.
size_t SampleCount(unsigned rate, double seconds)
{
    const double count = static_cast<double>(rate) * seconds;
    return count >= 1.0 ? static_cast<size_t>(count) : 0;
}

}  // namespace

CSoundObject::CSoundObject(ToneType type, unsigned rate, unsigned /*bytesPerSample*/, double seconds)
{
    m_bytesPerSample = 2;
    if (type.value < 0 || type.value >= static_cast<int>(std::size(kToneTypes)) || rate == 0)
        return;
    const FrequencyPair tone = kToneTypes[type.value];
    m_sampleCount = SampleCount(rate, seconds);
    m_bytes.resize(m_sampleCount * 2);
    auto* samples = reinterpret_cast<int16_t*>(m_bytes.data());
    for (size_t i = 0; i < m_sampleCount; ++i) {
        const double at = static_cast<double>(i) * M_PI / rate;
        // Each component truncated on its own, then added.
        samples[i] = static_cast<int16_t>(std::trunc(kDualToneAmplitude * std::sin(at * tone.first)) +
                                          std::trunc(kDualToneAmplitude * std::sin(at * tone.second)));
    }
}

CSoundObject::CSoundObject(KeyIndex key, unsigned rate, unsigned bytesPerSample, double seconds)
{
    m_bytesPerSample = bytesPerSample == 2 ? 2 : 1;
    if (key.value < 0 || key.value >= static_cast<int>(std::size(kKeyTones)) || rate == 0)
        return;
    const FrequencyPair tone = kKeyTones[key.value];
    m_sampleCount = SampleCount(rate, seconds);
    m_bytes.resize(m_sampleCount * m_bytesPerSample);
    // The time steps in single precision, as the tones were always made.
    const float step = 1.0f / static_cast<float>(rate);
    float t = 0.0f;
    for (size_t i = 0; i < m_sampleCount; ++i, t += step) {
        double v = kKeyToneHighLevel * std::sin(2.0 * M_PI * tone.second * t) +
                   kKeyToneLowLevel * std::sin(2.0 * M_PI * tone.first * t);
        v = std::clamp(v, -1.0, 1.0);
        if (m_bytesPerSample == 2) {
            const auto sample = static_cast<int16_t>(std::trunc(32767.0 * v));
            std::memcpy(&m_bytes[2 * i], &sample, 2);
        } else {
            m_bytes[i] = static_cast<uint8_t>(static_cast<int>(std::trunc(127.0 * v)) + 127);
        }
    }
}

CSoundObject::CSoundObject(std::vector<uint8_t> bytes, size_t sampleCount, unsigned bytesPerSample)
    : m_bytes(std::move(bytes)), m_bytesPerSample(bytesPerSample == 0 ? 1 : bytesPerSample)
{
    // Never more samples than the buffer holds.
    m_sampleCount = std::min(sampleCount, m_bytes.size() / m_bytesPerSample);
}

CSoundObject::~CSoundObject()
{
    RemoveFromSoundQueue(this);
    Close();
}

void CSoundObject::Open(unsigned rate, bool loop, unsigned pauseMs)
{
    m_loop = loop;
    m_id = CM_NO_HANDLE;
    const size_t byteCount = m_sampleCount * m_bytesPerSample;
    // The engine counts bytes in 32 bits; an empty sound has nothing to register.
    if (byteCount == 0 || byteCount > UINT32_MAX || !EngineApi().CreateSound)
        return;
    m_id = EngineApi().CreateSound(reinterpret_cast<const int16_t*>(m_bytes.data()), static_cast<uint32_t>(byteCount),
                                   static_cast<int>(m_bytesPerSample), static_cast<int>(rate), loop ? 1 : 0,
                                   static_cast<int>(pauseMs));
}

void CSoundObject::Play(int table)
{
    m_table = table;
    if (EngineApi().PlaySound)
        EngineApi().PlaySound(m_id, table);
}

void CSoundObject::Stop()
{
    if (EngineApi().StopSound)
        EngineApi().StopSound(m_id, m_table);
}

void CSoundObject::Close()
{
    if (m_id == CM_NO_HANDLE)
        return;
    if (EngineApi().StopSound)
        EngineApi().StopSound(m_id, m_table);
    if (EngineApi().DeleteSound)
        EngineApi().DeleteSound(m_id);
    m_id = CM_NO_HANDLE;
}

const int16_t* CSoundObject::GetSamples() const
{
    return m_bytesPerSample == 2 ? reinterpret_cast<const int16_t*>(m_bytes.data()) : nullptr;
}
