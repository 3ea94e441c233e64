// The volume monitor (start-up form).
#include "audio_level_meter.h"

namespace VlmMedia {

AudioLevelMeter::AudioLevelMeter(int, int, CallManagerCallbacks* callbacks) : m_eventQueue(callbacks) {}

AudioLevelMeter::~AudioLevelMeter()
{
    StopMonitoring();
}

int AudioLevelMeter::StartMonitoring()
{
    if (!m_ready || m_monitoring)
        return -2;
    m_monitoring = true;
    return 0;
}

int AudioLevelMeter::StopMonitoring()
{
    if (!m_monitoring)
        return -2;
    m_monitoring = false;
    return 0;
}

}  // namespace VlmMedia
