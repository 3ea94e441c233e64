// The local sound-device stream: rings between the device callback and the application.
#include "audio/audio_media_stream_source.h"

#include <cstring>

#include "audio/audio_device_driver.h"
#include "core/time_utils.h"

namespace VlmMedia {

// The skew switch is read from the driver once, here; changing it later affects only sources built
// afterwards.
AudioMediaStreamSource::AudioMediaStreamSource(uint32_t direction, uint16_t sampleRate, long ringBytes)
    : MediaStreamSource(direction, sampleRate, 2),
      m_skew(sampleRate),
      m_skewEnabled(AudioDeviceDriver::IsSkewCompensationEnabled())
{
    // The ring of an unused direction stays null, and the read, write and callback entries test
    // for that before touching it.
    if (Captures())
        m_captureRing = std::make_unique<SampleRingBuffer>(ringBytes);
    if (Plays())
        m_playoutRing = std::make_unique<SampleRingBuffer>(ringBytes);
}

AudioMediaStreamSource::~AudioMediaStreamSource()
{
    // Stop() must come before Close(): once m_opened is false, Stop() returns early and the driver
    // would keep a pointer to a destroyed source.
    if (IsStarted()) {
        Stop();
        Close();
    }
}

int AudioMediaStreamSource::Open()
{
    if (m_opened.load())
        return -2;
    MediaStreamSource::Open();
    m_opened = true;
    return 0;
}

int AudioMediaStreamSource::Close()
{
    if (!m_opened.load())
        return -2;
    MediaStreamSource::Close();
    m_opened = false;
    return 0;
}

int AudioMediaStreamSource::Start()
{
    if (IsStarted() || !m_opened.load())
        return 0;
    MediaStreamSource::Start();
    switch (m_direction) {
    case kCapture: return AudioDeviceDriver::AddInputStream(this);
    case kPlayback: return AudioDeviceDriver::AddOutputStream(this);
    // Both directions: capture registers first, and playback is tried only if that gave 0.
    // Otherwise the capture error is returned.
    default: {
        const int result = AudioDeviceDriver::AddInputStream(this);
        return result == 0 ? AudioDeviceDriver::AddOutputStream(this) : result;
    }
    }
}

int AudioMediaStreamSource::Stop()
{
    if (!IsStarted() || !m_opened.load())
        return 0;
    MediaStreamSource::Stop();
    switch (m_direction) {
    // Streams are added by pointer but removed by id.
    case kCapture: return AudioDeviceDriver::RemoveInputStream(GetId());
    case kPlayback: return AudioDeviceDriver::RemoveOutputStream(GetId());
    default: {
        const int result = AudioDeviceDriver::RemoveInputStream(GetId());
        return result == 0 ? AudioDeviceDriver::RemoveOutputStream(GetId()) : result;
    }
    }
}

int AudioMediaStreamSource::Read(uint8_t* buffer, uint32_t* length)
{
    if (!Captures() || !m_captureRing || !IsStarted() || !m_opened.load() || !buffer || !length)
        return -2;
    // The ring counts in long, so the length passes through a local: the buffer's room goes in,
    // the bytes delivered come out. When the ring refuses, *length keeps the caller's value.
    long bytes = static_cast<long>(*length);
    if (m_captureRing->Read(buffer, &bytes) != 0)
        return -2;
    *length = static_cast<uint32_t>(bytes);
    return 0;
}

int AudioMediaStreamSource::Write(const uint8_t* buffer, uint32_t length)
{
    if (!Plays() || !m_playoutRing || !IsStarted() || !m_opened.load() || !buffer)
        return -2;
    return m_playoutRing->Write(buffer, static_cast<long>(length));
}

int AudioMediaStreamSource::GetPlayoutData(uint8_t* buffer, uint32_t* length)
{
    // Unlike Write(), this does not ask whether the source is started or open; the registration
    // made by Start() and ended by Stop() governs when the driver calls.
    if (!buffer || !length || *length == 0 || !Plays() || !m_playoutRing)
        return -2;
    // The tick count is read inside the lock too, so concurrent callers hand their times to the
    // compensator in the order they were taken.
    std::lock_guard<std::mutex> lock(m_playoutMutex);
    m_skew.ReadPlayout(*m_playoutRing, buffer, *length, TimeUtils::TickCount(), m_skewEnabled);
    return 0;
}

int AudioMediaStreamSource::PutCaptureData(const uint8_t* buffer, uint32_t length)
{
    if (!Captures() || !m_captureRing || !buffer)
        return -2;
    // Needs no lock here, as the ring has its own and no compensator is involved on the capture
    // side.
    return m_captureRing->Write(buffer, static_cast<long>(length));
}

int AudioMediaStreamSource::SetBoost(bool on)
{
    // This and the volume calls below use no state of this source, so they work without Start(),
    // which is how the level meter uses them.
    return AudioDeviceDriver::SetBoost(on);
}

int AudioMediaStreamSource::GetBoost()
{
    return AudioDeviceDriver::GetBoost();
}

int AudioMediaStreamSource::SetOutputVolume(double volume)
{
    return AudioDeviceDriver::SetOutputVolume(volume);
}

int AudioMediaStreamSource::SetInputVolume(double volume)
{
    return AudioDeviceDriver::SetInputVolume(volume);
}

double AudioMediaStreamSource::GetOutputVolume()
{
    return AudioDeviceDriver::GetOutputVolume();
}

double AudioMediaStreamSource::GetInputVolume()
{
    return AudioDeviceDriver::GetInputVolume();
}

int AudioMediaStreamSource::InputDeviceChanged()
{
    // Nothing needs renewing: the rings belong to no particular device, and each mixer call asks
    // the driver anew.
    return 0;
}

int AudioMediaStreamSource::OutputDeviceChanged()
{
    return 0;
}

}  // namespace VlmMedia
