// The video streams that exist.
#include "video/video_stream_registry.h"

#include <mutex>
#include <set>

#include "video/video_stream.h"

namespace VlmMedia {

namespace {

// Keeps the addresses of existing streams so that a raw handle can be checked before use. A
// VideoStream adds itself when constructed and removes itself first when destroyed; SendFrame
// looks a handle up and forwards the picture under the same mutex.
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<const void*>& Streams()
{
    static std::set<const void*> streams;
    return streams;
}

}  // namespace

void VideoStreamRegistry::Add(VideoStream* stream)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Streams().insert(stream);
}

void VideoStreamRegistry::Remove(VideoStream* stream)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Streams().erase(stream);
}

bool VideoStreamRegistry::Contains(const void* stream)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return Streams().count(stream) != 0;
}

int VideoStreamRegistry::SendFrame(void* stream, const void* data, size_t size)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // Only the address is compared, so a handle to a destroyed stream is rejected without being
    // dereferenced.
    if (stream == nullptr || Streams().count(stream) == 0)
        return -2;
    // The lock is still held, so a destructor waits in Remove until this call returns.
    return static_cast<VideoStream*>(stream)->SendFrame(data, size);
}

}  // namespace VlmMedia
