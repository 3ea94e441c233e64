// The volume monitor: watches the device mixers' capture volume, playback
// volume and microphone boost, which the user or other programs may change
// outside the phone, and reports each change to the GUI.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/audio_media_stream_source.h"
#include "core/appl_event_queue.h"
#include "core/engine_types.h"

namespace VlmMedia {

// Built, started, stopped and destroyed by the engine's start and stop
// entries on the GUI thread, which also calls the volume entries; the
// monitor thread polls the mixers every 20 ms while the driver has any, and
// sleeps until the driver opens some otherwise. m_mutex makes each pass and
// each engine-side change one step, so a change the engine makes is never
// reported as a change from outside; it is taken before the driver's locks.
// m_threadMutex guards the thread's wake-up.
class AudioLevelMeter {
public:
    // The smallest volume change reported until the engine table sets another.
    static constexpr double kDefaultTolerance = 0.05;
    static constexpr int kPollMs = 20;

    // The device indices are those the engine starts with; the meter reaches
    // the mixers of whatever devices the driver has open.
    AudioLevelMeter(int captureDevice, int playbackDevice, CallManagerCallbacks* callbacks);
    AudioLevelMeter(const AudioLevelMeter&) = delete;
    AudioLevelMeter& operator=(const AudioLevelMeter&) = delete;
    virtual ~AudioLevelMeter();

    // -2 unless ready and not monitoring; reads the current values first, so
    // only later changes are reported.
    int StartMonitoring();
    // -2 unless ready and monitoring; joins the thread.
    int StopMonitoring();

    // Stores and returns it.
    double SetTolerance(double tolerance);
    double GetTolerance() const { return m_tolerance.load(); }

    // Read from the mixers when ready; -1.0 and -1 without a mixer.
    double GetInputVolume();
    double GetOutputVolume();
    int GetBoost();
    // -2 unless ready; else the driver's result. A change made here raises no event.
    int SetInputVolume(double volume);
    int SetOutputVolume(double volume);
    // Passes the switch on when ready; -2 in every case, as the mixers report no success for it.
    int SetBoost(bool on);
    // After the engine chose another capture or playback device: takes its
    // values without reporting them. -2 unless ready.
    int RefreshInput();
    int RefreshOutput();

    // One pass of the monitor: reads the three values and reports those that moved.
    void CheckVolumes();

    void PostVolumeChanged(bool output, double volume);
    void PostBoostChanged(int boost);

    ApplEventQueue& GetEventQueue() { return m_eventQueue; }
    bool IsMonitoring() const { return m_monitoring.load(); }
    bool IsReady() const { return m_ready; }

private:
    void Body();

    ApplEventQueue m_eventQueue;
    std::recursive_mutex m_mutex;
    std::atomic<double> m_tolerance{kDefaultTolerance};
    std::atomic<double> m_inputVolume{0.0};
    std::atomic<double> m_outputVolume{0.0};
    std::atomic<int> m_boost{0};
    std::atomic<bool> m_monitoring{false};
    bool m_ready = false;
    // The path to the driver's mixer entries; opened, never started.
    std::unique_ptr<AudioMediaStreamSource> m_access;

    std::mutex m_threadMutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;  // guarded by m_threadMutex
    bool m_mixersOpened = false;   // guarded by m_threadMutex
    std::thread m_thread;
};

}  // namespace VlmMedia
