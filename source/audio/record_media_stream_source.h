// A microphone recording of fixed length held in memory, at 8 kHz.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "audio/media_stream_source.h"
#include "core/event.h"

namespace VlmMedia {

// Owned by the audio driver's recording registry (engine-table caller
// thread); filled by the device callback through a container. m_mutex
// guards the buffer and the count.
class RecordMediaStreamSource : public MediaStreamSource {
public:
    static constexpr uint16_t kSampleRate = 8000;

    // Where the finish event goes (it takes the event); null drops it.
    using EventPoster = std::function<void(vlm::IEvent*)>;

    // Room for `capacity` samples, cleared. Check IsValid(): a buffer that
    // cannot be had leaves a recording of capacity 0.
    RecordMediaStreamSource(EventPoster poster, uint32_t capacity);
    RecordMediaStreamSource(const RecordMediaStreamSource&) = delete;
    RecordMediaStreamSource& operator=(const RecordMediaStreamSource&) = delete;
    ~RecordMediaStreamSource() override;

    bool IsValid() const;
    // Records from the beginning again; the driver registers the source itself.
    int Start() override;
    // Appends what fits; the block that fills the buffer posts the finish
    // event once. -2 once full and for a missing block.
    int PutCaptureData(const uint8_t* buffer, uint32_t length) override;
    // A recording plays nothing: -2.
    int GetPlayoutData(uint8_t* buffer, uint32_t* length) override;

    // The buffer (valid while the source lives) and the samples recorded so far.
    const int16_t* GetSamples() const;
    uint32_t GetCount() const;
    uint32_t GetCapacity() const;

private:
    EventPoster m_poster;
    uint32_t m_capacity;
    std::unique_ptr<int16_t[]> m_samples;
    uint32_t m_count = 0;
    mutable std::mutex m_mutex;
};

}  // namespace VlmMedia
