// The volume monitor: polls the device mixers and posts volume and boost events.
#include "audio/audio_level_meter.h"

#include <chrono>
#include <cmath>

#include "audio/audio_device_driver.h"
#include "core/appl_event_type.h"

namespace VlmMedia {

namespace {
// The access stream's shape; it never moves audio.
constexpr uint16_t kAccessRate = 8000;
// A power of two, as the source's rings require. The source is built for both directions, so it
// allocates two rings of this size.
constexpr long kAccessRingBytes = 2048;
}  // namespace

AudioLevelMeter::AudioLevelMeter(int /*captureDevice*/, int /*playbackDevice*/, CallManagerCallbacks* callbacks)
    : m_eventQueue(callbacks),
      m_access(std::make_unique<AudioMediaStreamSource>(MediaStreamSource::kBoth, kAccessRate, kAccessRingBytes))
{
    // Open() answers 0 for a source that was not yet open, so a freshly built one makes the meter
    // ready.
    m_ready = m_access->Open() == 0;
}

AudioLevelMeter::~AudioLevelMeter()
{
    // The thread reads the mixers through the access stream: it ends first.
    if (m_monitoring.load() && m_ready)
        StopMonitoring();
    m_access->Close();
}

int AudioLevelMeter::StartMonitoring()
{
    if (!m_ready || m_monitoring.load())
        return -2;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // These values are what the first pass compares against. Without them a mixer standing at 0.6
    // would be measured against the initial 0.0 and reported as a change.
    m_inputVolume = m_access->GetInputVolume();
    m_outputVolume = m_access->GetOutputVolume();
    m_boost = m_access->GetBoost();
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        // An earlier StopMonitoring() leaves this flag true, and Body() would then return before
        // its first pass.
        m_stopRequested = false;
        m_mixersOpened = false;
    }
    // Registered before the thread starts, so an opening in between is remembered in
    // m_mixersOpened. The lambda holds this object's pointer, so StopMonitoring() has to withdraw
    // it before the meter goes away.
    AudioDeviceDriver::SetMixersOpenedListener([this] {
        // Devices open when first needed: what their mixers hold then is no
        // change made outside the phone. Read here, under the driver's lock,
        // so a change made right after the opening is still one.
        m_inputVolume = m_access->GetInputVolume();
        // Stored without m_mutex on purpose: that lock is taken before the driver's, and taking it
        // here, with the driver's already held, would reverse the order and could deadlock.
        m_outputVolume = m_access->GetOutputVolume();
        m_boost = m_access->GetBoost();
        {
            std::lock_guard<std::mutex> lock(m_threadMutex);
            m_mixersOpened = true;
        }
        m_wake.notify_all();
    });
    m_monitoring = true;
    m_thread = std::thread([this] { Body(); });
    return 0;
}

int AudioLevelMeter::StopMonitoring()
{
    if (!m_ready || !m_monitoring.load())
        return -2;
    m_monitoring = false;
    AudioDeviceDriver::SetMixersOpenedListener(nullptr);
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        // Set under m_threadMutex so that it cannot fall between the thread's test of the flag and
        // its sleep, where the notification would be lost.
        m_stopRequested = true;
    }
    m_wake.notify_all();
    // Joined with neither mutex held, because the thread may need both to finish its current pass
    // and leave the loop.
    if (m_thread.joinable())
        m_thread.join();
    return 0;
}

void AudioLevelMeter::Body()
{
    std::unique_lock<std::mutex> lock(m_threadMutex);
    while (!m_stopRequested) {
        // Released during the pass, since the mixer calls enter the driver, whose listener takes
        // m_threadMutex while holding the driver's lock.
        lock.unlock();
        CheckVolumes();
        // Without a mixer no value can move: nothing to poll until the driver opens one.
        const bool watching = AudioDeviceDriver::HasMixers();
        lock.lock();
        // An opening just after HasMixers() answered false is not missed: the wait tests
        // m_mixersOpened before it sleeps.
        if (watching)
            m_wake.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return m_stopRequested; });
        else
            m_wake.wait(lock, [this] { return m_stopRequested || m_mixersOpened; });
        // Used up here, as the next turn asks the driver again. Left true, it would end every
        // later wait without a mixer at once and make the loop spin.
        m_mixersOpened = false;
    }
}

void AudioLevelMeter::CheckVolumes()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const double input = m_access->GetInputVolume();
    const double output = m_access->GetOutputVolume();
    const int boost = m_access->GetBoost();
    // The boost is a state and not a level, so any difference counts and no tolerance applies.
    if (boost != m_boost.load()) {
        m_boost = boost;
        PostBoostChanged(boost);
    }
    const double tolerance = m_tolerance.load();
    // The stored value moves only when a change is reported, so slow drift adds up. With 0.50
    // stored and a tolerance of 0.05, 0.53 stays quiet and 0.50 is kept; a later 0.56 is 0.06 away
    // and is posted.
    if (std::fabs(input - m_inputVolume.load()) > tolerance) {
        PostVolumeChanged(false, input);
        m_inputVolume = input;
    }
    if (std::fabs(output - m_outputVolume.load()) > tolerance) {
        PostVolumeChanged(true, output);
        m_outputVolume = output;
    }
}

double AudioLevelMeter::SetTolerance(double tolerance)
{
    // Takes effect from the next pass. The comparison is strict, so 0 reports any difference at
    // all.
    m_tolerance = tolerance;
    return tolerance;
}

double AudioLevelMeter::GetInputVolume()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Reading also renews the stored value, so a change the caller learns of here is not posted by
    // the next pass.
    if (m_ready)
        m_inputVolume = m_access->GetInputVolume();
    return m_inputVolume.load();
}

double AudioLevelMeter::GetOutputVolume()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_ready)
        m_outputVolume = m_access->GetOutputVolume();
    return m_outputVolume.load();
}

int AudioLevelMeter::GetBoost()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_ready)
        m_boost = m_access->GetBoost();
    return m_boost.load();
}

int AudioLevelMeter::SetInputVolume(double volume)
{
    if (!m_ready)
        return -2;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int result = m_access->SetInputVolume(volume);
    // The lock spans the call and this store, so no pass can see the new mixer value beside the
    // old stored one. After a failure the old value stays the reference.
    if (result == 0)
        m_inputVolume = volume;
    return result;
}

int AudioLevelMeter::SetOutputVolume(double volume)
{
    if (!m_ready)
        return -2;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int result = m_access->SetOutputVolume(volume);
    if (result == 0)
        m_outputVolume = volume;
    return result;
}

int AudioLevelMeter::SetBoost(bool on)
{
    if (m_ready)
        m_access->SetBoost(on);
    return -2;
}

int AudioLevelMeter::RefreshInput()
{
    if (!m_ready)
        return -2;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Without monitoring nothing is compared with the stored values, and StartMonitoring() reads
    // them afresh.
    if (m_monitoring.load()) {
        m_inputVolume = m_access->GetInputVolume();
        m_boost = m_access->GetBoost();
    }
    return 0;
}

int AudioLevelMeter::RefreshOutput()
{
    if (!m_ready)
        return -2;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_monitoring.load())
        m_outputVolume = m_access->GetOutputVolume();
    return 0;
}

void AudioLevelMeter::PostVolumeChanged(bool output, double volume)
{
    auto* record = new sMessageData_tag;
    record->type = output ? EVENT_OUTPUT_VOLUME_CHANGED : EVENT_INPUT_VOLUME_CHANGED;
    record->a2 = cell::Double(volume);
    m_eventQueue.PostMessage(record);
}

void AudioLevelMeter::PostBoostChanged(int boost)
{
    auto* record = new sMessageData_tag;
    record->type = EVENT_MIC_BOOST_CHANGED;
    // Widening keeps the sign: -1 fills all 64 bits and reads as -1 again when taken as a signed
    // value.
    record->a2 = static_cast<uint64_t>(static_cast<int64_t>(boost));
    m_eventQueue.PostMessage(record);
}

}  // namespace VlmMedia
