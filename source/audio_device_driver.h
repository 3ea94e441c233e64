// The engine's single owner of the sound devices and the stream tables.
// (Start-up form: keeps the life-cycle state and the event queue; devices,
// streams and mixing are not built yet, so it never fails to start.)
#pragma once

#include <memory>

#include "appl_event_queue.h"
#include "call_manager_api.h"

namespace VlmMedia {

// Everything is static: one driver per process. Life-cycle calls come from
// the engine's start and stop entries on the GUI thread.
class AudioDeviceDriver {
public:
    AudioDeviceDriver() = delete;

    static int Initialize(int sampleRate);
    static int Start();
    static int Stop();
    static int Terminate();

    // Replaces the event queue with a new one on `callbacks` (kept when null).
    static void SetApplicationQueue(CallManagerCallbacks* callbacks);
    static ApplEventQueue* GetApplicationQueue();
    // Called at shut-down once the last events are no longer wanted.
    static void DeleteApplicationQueue();

    static int GetDefaultInputDevice();
    static int GetDefaultOutputDevice();

    static bool IsInitialized();
    static bool IsRunning();
};

}  // namespace VlmMedia
