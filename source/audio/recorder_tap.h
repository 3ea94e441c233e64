// Where an RTP stream hands the audio of a call being recorded.
#pragma once

#include <cstdint>

namespace VlmMedia {

// Implemented by the call's recording writer. The stream calls Write from its
// own thread every 20 ms (and once more from the thread that detaches the
// tap), always under the stream's lock, so an implementation sees one call at
// a time from a given stream but must lock against its other users itself.
// The signature matches MediaStreamSource::Write, so a WAV writer that is a
// stream source takes the tap by adding this base and nothing else.
class RecorderTap {
public:
    virtual ~RecorderTap() = default;

    // 16-bit mono PCM at the stream's clock rate, `length` bytes (even).
    // The result is not read: a recording that refuses audio (stopped,
    // full disk) costs the call nothing.
    virtual int Write(const uint8_t* buffer, uint32_t length) = 0;
};

}  // namespace VlmMedia
