// The volume monitor: reports mixer volume and boost changes to the GUI.
// (Start-up form: owns its event queue; the mixer watch is not built yet.)
#pragma once

#include "appl_event_queue.h"
#include "call_manager_api.h"

namespace VlmMedia {

// Built and destroyed by the engine's start and stop entries on the GUI thread.
class AudioLevelMeter {
public:
    AudioLevelMeter(int captureDevice, int playbackDevice, CallManagerCallbacks* callbacks);
    virtual ~AudioLevelMeter();

    // -2 unless ready and not monitoring.
    int StartMonitoring();
    // -2 unless monitoring.
    int StopMonitoring();

    ApplEventQueue& GetEventQueue() { return m_eventQueue; }
    bool IsMonitoring() const { return m_monitoring; }

private:
    ApplEventQueue m_eventQueue;
    bool m_ready = false;
    bool m_monitoring = false;
};

}  // namespace VlmMedia
