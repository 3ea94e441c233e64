// A sound of the GUI and its life as an engine sound.
#include "foundation/sound_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <utility>

#include "bindings/engine_table.h"
#include "foundation/sound_queue.h"

namespace {

// Amplitude of each component of a dual tone: two together stay below 16-bit full scale.
constexpr double kDualToneAmplitude = 13106.8;
// Key tones: the high group about 2 dB above the low one, as dial pads sound.
constexpr double kKeyToneHighLevel = 0.25;
constexpr double kKeyToneLowLevel = 0.198;

// The given frequencies of the tone types. A dual tone takes i * f * pi / rate
// as its phase, so each sounds at half the value given here (the ring at 440
// and 480 Hz, the ringback at 220 and 240 Hz).
struct TonePair {
    unsigned first;
    unsigned second;
};
constexpr TonePair kToneTypes[] = {{880, 960}, {440, 480}, {880, 880}};

// Low and high group of the keys 0-9, *, #, A-D.
struct KeyPair {
    double low;
    double high;
};
constexpr KeyPair kKeyTones[] = {
    {941, 1336}, {697, 1209}, {697, 1336}, {697, 1477}, {770, 1209}, {770, 1336}, {770, 1477}, {852, 1209},
    {852, 1336}, {852, 1477}, {941, 1209}, {941, 1477}, {697, 1633}, {770, 1633}, {852, 1633}, {941, 1633},
};

// rate x seconds, truncated; none for a duration that is not positive.
size_t SampleCount(unsigned rate, double seconds)
{
    const double count = static_cast<double>(rate) * seconds;
    return count >= 1.0 ? static_cast<size_t>(count) : 0;
}

// One component of a dual tone, trunc(amplitude x sin(i x f x pi / rate)). Its
// phase comes round every 2 rate / gcd(f, 2 rate) samples: one period is
// computed, with the phase reduced exactly in integers, and repeated.
std::vector<int16_t> DualToneComponent(unsigned frequency, unsigned rate, size_t count)
{
    const uint64_t full = 2 * uint64_t{rate};
    const size_t period = static_cast<size_t>(full / std::gcd(uint64_t{frequency}, full));
    std::vector<int16_t> one(std::min(period, count));
    for (size_t j = 0; j < one.size(); ++j) {
        const uint64_t phase = j * uint64_t{frequency} % full;
        one[j] = static_cast<int16_t>(std::trunc(kDualToneAmplitude * std::sin(static_cast<double>(phase) * M_PI / rate)));
    }
    std::vector<int16_t> component(count);
    for (size_t i = 0; i < count; ++i)
        component[i] = one[i % period];
    return component;
}

// sin(2 pi f t) on the key tones' clock: t from 0 in single-precision steps of 1 / rate.
std::vector<double> KeyToneWave(double frequency, unsigned rate, size_t count)
{
    std::vector<double> wave(count);
    const float step = 1.0f / static_cast<float>(rate);
    float t = 0.0f;
    for (size_t i = 0; i < count; ++i, t += step)
        wave[i] = std::sin(2.0 * M_PI * frequency * t);
    return wave;
}

// A key tone's samples from the waves of its two groups: 16-bit, or unsigned bytes around 127.
std::vector<uint8_t> KeyToneBytes(const std::vector<double>& high, const std::vector<double>& low,
                                  unsigned bytesPerSample)
{
    std::vector<uint8_t> bytes(high.size() * bytesPerSample);
    for (size_t i = 0; i < high.size(); ++i) {
        const double v = std::clamp(kKeyToneHighLevel * high[i] + kKeyToneLowLevel * low[i], -1.0, 1.0);
        if (bytesPerSample == 2) {
            const auto sample = static_cast<int16_t>(std::trunc(32767.0 * v));
            std::memcpy(&bytes[2 * i], &sample, 2);
        } else {
            bytes[i] = static_cast<uint8_t>(static_cast<int>(std::trunc(127.0 * v)) + 127);
        }
    }
    return bytes;
}

}  // namespace

CSoundObject::CSoundObject(ToneType type, unsigned rate, unsigned /*bytesPerSample*/, double seconds)
{
    m_bytesPerSample = 2;
    if (type.value < 0 || type.value >= static_cast<int>(std::size(kToneTypes)) || rate == 0)
        return;
    const TonePair tone = kToneTypes[type.value];
    m_sampleCount = SampleCount(rate, seconds);
    const std::vector<int16_t> first = DualToneComponent(tone.first, rate, m_sampleCount);
    const std::vector<int16_t> second = DualToneComponent(tone.second, rate, m_sampleCount);
    m_bytes.resize(m_sampleCount * 2);
    auto* samples = reinterpret_cast<int16_t*>(m_bytes.data());
    // Each component truncated on its own, then added: at most twice 13106.
    for (size_t i = 0; i < m_sampleCount; ++i)
        samples[i] = static_cast<int16_t>(first[i] + second[i]);
}

CSoundObject::CSoundObject(KeyIndex key, unsigned rate, unsigned bytesPerSample, double seconds)
{
    m_bytesPerSample = bytesPerSample == 2 ? 2 : 1;
    if (key.value < 0 || key.value >= static_cast<int>(std::size(kKeyTones)) || rate == 0)
        return;
    const KeyPair tone = kKeyTones[key.value];
    m_sampleCount = SampleCount(rate, seconds);
    m_bytes = KeyToneBytes(KeyToneWave(tone.high, rate, m_sampleCount), KeyToneWave(tone.low, rate, m_sampleCount),
                           m_bytesPerSample);
}

std::vector<std::unique_ptr<CSoundObject>> CSoundObject::MakeKeyTones(unsigned rate, unsigned bytesPerSample,
                                                                     double seconds)
{
    const unsigned size = bytesPerSample == 2 ? 2 : 1;
    const size_t count = rate == 0 ? 0 : SampleCount(rate, seconds);
    // Sixteen keys share eight frequencies: each wave is computed once.
    std::map<double, std::vector<double>> waves;
    auto wave = [&](double frequency) -> const std::vector<double>& {
        auto found = waves.find(frequency);
        if (found == waves.end())
            found = waves.emplace(frequency, KeyToneWave(frequency, rate, count)).first;
        return found->second;
    };
    std::vector<std::unique_ptr<CSoundObject>> tones;
    for (const KeyPair& tone : kKeyTones)
        tones.push_back(std::make_unique<CSoundObject>(KeyToneBytes(wave(tone.high), wave(tone.low), size), count, size));
    return tones;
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
