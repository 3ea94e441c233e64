// The event that a microphone recording has filled its buffer.
#include "audio/recording_finished_event.h"

namespace vlm {

long CRecordingFinished::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnRecordingFinished)
        callbacks->OnRecordingFinished(m_recordingId);
    return 0;
}

}  // namespace vlm
