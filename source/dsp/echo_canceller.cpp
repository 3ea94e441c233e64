// Speaker history, delay alignment and the on/off switch around the echo cancellation core.
#include "dsp/echo_canceller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

EchoCanceller::EchoCanceller(int framesPerBuffer, unsigned sampleRate, double inputLatency, double outputLatency)
    : m_sampleRate(sampleRate),
      m_framesPerBuffer(framesPerBuffer),
      m_ringStorage(std::make_unique<int16_t[]>(kRingSamples)),
      m_inputLatency(inputLatency),
      m_outputLatency(outputLatency),
      m_core(std::make_unique<EchoCancellerCore>()),
      m_reference(std::make_unique<int16_t[]>(kScratchSamples))
{
    VlmMedia::PaUtil_InitializeRingBuffer(&m_ring, kRingBytes, m_ringStorage.get());
    UpdateDelay();
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::UpdateDelay()
{
    const double samples = (m_inputLatency.load() + m_outputLatency.load()) * kLatencyShare * m_sampleRate;
    // A delay longer than the history could never be lined up; a negative or unknown one would read
    // speaker samples that have not been played.
    const double limited = std::isfinite(samples) ? std::clamp(samples, 0.0, static_cast<double>(kRingSamples)) : 0.0;
    m_delay.store(static_cast<int>(limited), std::memory_order_relaxed);
}

void EchoCanceller::SetInputLatency(double seconds)
{
    if (!(std::fabs(seconds - m_inputLatency.load()) > kLatencyEpsilon)) return;
    m_inputLatency.store(seconds);
    UpdateDelay();
}

void EchoCanceller::SetOutputLatency(double seconds)
{
    if (!(std::fabs(seconds - m_outputLatency.load()) > kLatencyEpsilon)) return;
    m_outputLatency.store(seconds);
    UpdateDelay();
}

void EchoCanceller::PutSpeaker(const int16_t* block, int count)
{
    if (block == nullptr || count <= 0) return;
    VlmMedia::PaUtil_WriteRingBuffer(&m_ring, block, static_cast<int64_t>(count) * 2);
}

int EchoCanceller::SpeakerSamplesAvailable() const
{
    return static_cast<int>(VlmMedia::PaUtil_GetRingBufferReadAvailable(&m_ring) / 2);
}

void EchoCanceller::ProcessMic(int16_t* block, int count)
{
    if (block == nullptr || count <= 0) return;
    const int delay = m_delay.load(std::memory_order_relaxed);
    // The write index is read once: the samples up to it are ours to read, those after it may be
    // being written by the playback thread right now.
    const int64_t writeIndex = m_ring.writeIndex.load(std::memory_order_acquire);
    const int available =
        static_cast<int>(((writeIndex - m_ring.readIndex.load(std::memory_order_relaxed)) & m_ring.bigMask) / 2);
    if (available < delay) return;

    const int16_t* history = m_ringStorage.get();
    // Ring position of the first reference sample: `delay` samples before the end of the history.
    int position = static_cast<int>(((writeIndex & m_ring.smallMask) / 2 - delay + kRingSamples) % kRingSamples);
    // A block longer than the delay reaches past the newest speaker sample; there is no reference
    // for that part yet, so it is taken as silence.
    int known = delay;
    const bool enabled = IsEnabled();

    for (int done = 0; done < count;) {
        const int chunk = std::min(count - done, kScratchSamples);
        if (enabled) {
            for (int i = 0; i < chunk; ++i) {
                m_reference[i] = known > 0 ? history[position] : int16_t{0};
                if (known > 0) {
                    --known;
                    position = position + 1 == kRingSamples ? 0 : position + 1;
                }
            }
            int16_t* mic = block + done;
            for (int i = 0; i < chunk; ++i) mic[i] = m_core->Process(mic[i], m_reference[i]);
        }
        done += chunk;
    }
    VlmMedia::PaUtil_AdvanceRingBufferReadIndex(&m_ring, static_cast<int64_t>(std::min(count, available)) * 2);
}

void EchoCanceller::Reset()
{
    m_core = std::make_unique<EchoCancellerCore>();
}

void EchoCanceller::FlushSpeakerHistory()
{
    VlmMedia::PaUtil_FlushRingBuffer(&m_ring);
}
