// The local sound-device side of a conference or of the level meter: rings
// of microphone and speaker audio between the device callback and an
// application thread, plus the mixer volumes of the devices.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/media_stream_source.h"
#include "dsp/sample_ring_buffer.h"
#include "dsp/skew_compensator.h"

namespace VlmMedia {

// Application side (Open, Close, Start, Stop, Read, Write) on the owner's
// thread; device side (PutCaptureData, GetPlayoutData) on the device
// callback. The rings lock themselves; m_playoutMutex guards the drift
// compensator, which only the playout read uses. Start and Stop register
// with the driver and so hold no lock of this object meanwhile.
class AudioMediaStreamSource : public MediaStreamSource {
public:
    // A capture ring for direction 0 or 2, a playout ring for 1 or 2, each of
    // `ringBytes` bytes (a power of two).
    AudioMediaStreamSource(uint32_t direction, uint16_t sampleRate, long ringBytes);
    AudioMediaStreamSource(const AudioMediaStreamSource&) = delete;
    AudioMediaStreamSource& operator=(const AudioMediaStreamSource&) = delete;
    // Stops and closes a started source first.
    ~AudioMediaStreamSource() override;

    // -2 when already open.
    int Open() override;
    // -2 when not open; stops a started source first.
    int Close() override;
    // Registers with the driver by direction (capture, playback, or both);
    // nothing (0) when already started or not open. The driver's result.
    int Start() override;
    // Unregisters; nothing (0) when not started or not open.
    int Stop() override;
    // Captured audio for the application: up to *length bytes; *length
    // receives what was there. -2 unless a capture direction, open and started.
    int Read(uint8_t* buffer, uint32_t* length) override;
    // Audio to play; what does not fit the ring is dropped. -2 unless a
    // playout direction, open and started.
    int Write(const uint8_t* buffer, uint32_t length) override;
    // One block for the speaker, drift-compensated. -2 for a missing block,
    // a capture-only source or no playout ring.
    int GetPlayoutData(uint8_t* buffer, uint32_t* length) override;
    // One captured block into the capture ring. -2 without a capture ring.
    int PutCaptureData(const uint8_t* buffer, uint32_t length) override;

    // The device mixers, through the driver.
    int SetBoost(bool on);
    int GetBoost();
    int SetOutputVolume(double volume);
    int SetInputVolume(double volume);
    double GetOutputVolume();
    double GetInputVolume();
    // The driver follows device changes itself: 0.
    int InputDeviceChanged();
    int OutputDeviceChanged();

    bool IsOpened() const { return m_opened.load(); }

private:
    bool Captures() const { return m_direction == kCapture || m_direction == kBoth; }
    bool Plays() const { return m_direction == kPlayback || m_direction == kBoth; }

    std::unique_ptr<SampleRingBuffer> m_captureRing;
    std::unique_ptr<SampleRingBuffer> m_playoutRing;
    std::atomic<bool> m_opened{false};
    std::mutex m_playoutMutex;
    SkewCompensator m_skew;
    bool m_skewEnabled;
};

}  // namespace VlmMedia
