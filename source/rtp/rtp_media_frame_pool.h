// Played frames of one stream, kept for the next packets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class JitterBuffer;

namespace VlmMedia {

class RtpMediaFrame;

// A steady stream frees a frame for each one it makes: the pool keeps a few
// freed ones and fills them again, so that a frame goes to the heap only when
// no kept one has the room. Used by one thread at a time (the stream's
// passes, or its owner while no pass runs).
class RtpMediaFramePool {
public:
    // Freed frames kept at most: the jitter buffer's usual depth and some.
    static constexpr size_t kKept = 8;

    RtpMediaFramePool() = default;
    RtpMediaFramePool(const RtpMediaFramePool&) = delete;
    RtpMediaFramePool& operator=(const RtpMediaFramePool&) = delete;
    ~RtpMediaFramePool();

    // As RtpMediaFrame::Create, in a kept frame when one has the room.
    RtpMediaFrame* Create(const uint8_t* payload, size_t length);
    // Keeps the frame for reuse, or frees it when enough are kept; null is fine.
    void Free(void* frame);
    // Takes every frame out of `buffer` and frees it into the pool.
    void DrainJitterBuffer(JitterBuffer& buffer);

private:
    std::array<RtpMediaFrame*, kKept> m_kept{};
    size_t m_count = 0;
};

}  // namespace VlmMedia
