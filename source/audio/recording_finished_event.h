// The event that a microphone recording has filled its buffer.
#pragma once

#include <cstdint>

#include "core/event.h"

namespace vlm {

// Built on the device callback thread, fired on the GUI thread.
class CRecordingFinished : public IEvent {
public:
    explicit CRecordingFinished(uint64_t recordingId) : m_recordingId(recordingId) {}

    // Calls OnRecordingFinished with the recording id.
    long Fire(CallManagerCallbacks* callbacks) override;

    uint64_t RecordingId() const { return m_recordingId; }

private:
    uint64_t m_recordingId;
};

}  // namespace vlm
