// Where a call (or a conference's local audio) shows the audio stream it has
// now, so that the conference mixer never reads a stream being replaced.
#pragma once

#include <mutex>

namespace VlmMedia {
class MediaStreamSource;
}

// The owner (the call's signalling thread under its manager's calls mutex)
// publishes every new stream and withdraws it before stopping or deleting it;
// the mixer uses the stream only inside Use. m_mutex guards m_stream and is
// the innermost lock: nothing else is taken while it is held, apart from the
// stream's own ring locks inside Read and Write.
class MediaStreamSlot {
public:
    MediaStreamSlot() = default;
    MediaStreamSlot(const MediaStreamSlot&) = delete;
    MediaStreamSlot& operator=(const MediaStreamSlot&) = delete;

    // Owner: the stream in use from now on (null: none). Waits for a mixer
    // pass over the old stream to finish, so the old one may go right after.
    void Set(VlmMedia::MediaStreamSource* stream)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stream = stream;
    }

    // Mixer: runs `work` with the current stream (null when there is none);
    // the stream stays while it runs.
    template <class Work>
    void Use(Work&& work)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        work(m_stream);
    }

private:
    std::mutex m_mutex;
    VlmMedia::MediaStreamSource* m_stream = nullptr;
};
