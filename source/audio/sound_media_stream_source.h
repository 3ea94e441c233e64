// A stored sound (a tone, a ring sound, a recording played back) played once
// or in a loop with silence between the repetitions.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/media_stream_source.h"

namespace VlmMedia {

// Owned by the audio driver's sound registry (engine-table caller thread);
// pulled by the device callback through a container. m_mutex guards every
// field below it; the driver advances the play position after each pull.
class SoundMediaStreamSource : public MediaStreamSource {
public:
    enum State : int32_t {
        kIdle = 0,           // never played, or played to its end
        kPlaying = 1,
        kStopRequested = 2,  // keeps playing until its container is dropped
    };

    // Copies `length` bytes of `samples`; a looping sound's buffer holds
    // `gapMs` of silence after them.
    SoundMediaStreamSource(const uint8_t* samples, uint64_t length, uint8_t sampleSize, uint16_t sampleRate, bool loop,
                           uint16_t gapMs);
    // A copy with its own id and play position (played into the capture path
    // while the original may play on a device).
    SoundMediaStreamSource(const SoundMediaStreamSource& other);
    SoundMediaStreamSource& operator=(const SoundMediaStreamSource&) = delete;
    ~SoundMediaStreamSource() override;

    // -2 for a sound that cannot play: no samples, or a rate below 1 kHz
    // (less than one sample a millisecond) or no sample size.
    int Open() override;
    int Close() override;
    // State playing; the driver rewinds the sound as well.
    int Start() override;
    // A playing sound becomes stop-requested.
    int Stop() override;
    // Fills whole milliseconds of the block (the rest stays silent); 0 while
    // the sound goes on or in the block that reaches its end, -2 afterwards,
    // when idle, and for a missing block or length.
    int GetPlayoutData(uint8_t* buffer, uint32_t* length) override;
    // A sound takes no capture: -2.
    int PutCaptureData(const uint8_t* buffer, uint32_t length) override;

    void OnPlayedOut(uint32_t milliseconds) override;
    // Its container was dropped after the end: the sound is stopped.
    void OnPlayoutFinished() override;

    // Plays from the start at the next pull.
    void Rewind();

    State GetState() const;
    uint64_t GetPosition() const;
    uint64_t GetLengthMs() const { return m_lengthMs; }
    uint64_t GetBufferSize() const { return m_bufferSize; }
    uint16_t GetSamplesPerMs() const { return m_samplesPerMs; }
    bool IsLooping() const { return m_loop; }
    uint16_t GetGapMs() const { return m_gapMs; }

private:
    // Copies `units` milliseconds from the play position; false when a
    // sound that does not loop has reached its end in this block.
    bool CopyUnits(uint8_t* block, uint64_t units) const;

    mutable std::recursive_mutex m_mutex;
    State m_state = kIdle;
    uint64_t m_length;
    std::unique_ptr<uint8_t[]> m_samples;
    bool m_loop;
    uint16_t m_gapMs;
    uint64_t m_bufferSize;
    uint16_t m_samplesPerMs;
    uint64_t m_lengthMs;
    uint64_t m_position = 0;  // milliseconds played
};

}  // namespace VlmMedia
