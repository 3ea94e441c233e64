// The event that a stored sound played into the capture path has ended.
#include "audio/playback_finished_event.h"

namespace vlm {

long CPlaybackFinished::Fire(CallManagerCallbacks* callbacks)
{
    if (callbacks && callbacks->OnPlaybackFinished)
        callbacks->OnPlaybackFinished(m_soundId);
    return 0;
}

}  // namespace vlm
