// The IAX2 side of the engine: accounts and calls over IAX2.
// (Start-up form: owns its event queue and the IAX2 socket; the protocol
// core, accounts and calls are not built yet.)
#pragma once

#include <cstdint>

#include "appl_event_queue.h"
#include "call_manager_api.h"

// Built, started, shut down and destroyed by the engine's start and stop entries.
class IaxCallManager {
public:
    IaxCallManager(CallManagerCallbacks* callbacks, bool runThread);
    virtual ~IaxCallManager();

    // Opens the IAX2 socket on `port` (0 means 4569) or the next free ones;
    // when none binds, posts an error event and returns -2.
    int Start(uint16_t port);
    void Shutdown();

    ApplEventQueue& GetEventQueue() { return m_eventQueue; }
    // The bound port, 0 while no socket is open.
    int GetPort() const { return m_port; }

private:
    ApplEventQueue m_eventQueue;
    bool m_runThread;
    int m_socket = -1;
    int m_port = 0;
};
