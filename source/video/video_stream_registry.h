// The video streams that exist, so that a stream named by the GUI is used
// only while it is alive.
#pragma once

#include <cstddef>

namespace VlmMedia {

class VideoStream;

// Any thread. One process-wide mutex guards the set and is held while a
// picture is handed to a stream, so a stream cannot be destroyed meanwhile.
// Lock order: the registry before a stream's own locks.
class VideoStreamRegistry {
public:
    static void Add(VideoStream* stream);
    static void Remove(VideoStream* stream);
    static bool Contains(const void* stream);
    // VideoStream::SendFrame on a live stream; -2 when `stream` is none.
    static int SendFrame(void* stream, const void* data, size_t size);
};

}  // namespace VlmMedia
