// One received RTP payload as it waits in a stream's jitter buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VlmMedia {

// Made by the stream thread from a packet, owned by the jitter buffer's
// caller (the buffer never frees data), freed by whoever takes it out.
// One allocation per frame: the payload follows the length.
class RtpMediaFrame {
public:
    // The longest payload a frame holds: more than any datagram the transport reads.
    static constexpr size_t kMaxLength = 0xFFFF;

    // A copy of `length` bytes; null when it is too long or memory is short.
    static RtpMediaFrame* Create(const uint8_t* payload, size_t length);
    // Frees a frame made by Create (as the jitter buffer hands it back); null is fine.
    static void Free(void* frame);

    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    uint16_t Length() const { return m_length; }
    // The longest payload the frame can carry when it is filled again.
    uint16_t Room() const { return m_room; }
    // Carries a copy of `length` bytes from now on; false (and unchanged) when they do not fit.
    bool Fill(const uint8_t* payload, size_t length);

private:
    explicit RtpMediaFrame(uint16_t length) : m_length(length), m_room(length) {}

    uint16_t m_length;
    uint16_t m_room;
};

}  // namespace VlmMedia
