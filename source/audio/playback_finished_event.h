// The event that a stored sound played into the capture path has ended.
#pragma once

#include <cstdint>

#include "core/event.h"

namespace vlm {

// Built on the device callback thread, fired on the GUI thread.
class CPlaybackFinished : public IEvent {
public:
    explicit CPlaybackFinished(uint64_t soundId) : m_soundId(soundId) {}

    // Calls OnPlaybackFinished with the sound id.
    long Fire(CallManagerCallbacks* callbacks) override;

    uint64_t SoundId() const { return m_soundId; }

private:
    uint64_t m_soundId;
};

}  // namespace vlm
