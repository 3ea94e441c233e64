// One received IAX2 voice payload as it waits in a voice stream's jitter buffer.
#pragma once

#include <cstddef>
#include <cstdint>

class JitterBuffer;

namespace VlmMedia {

// Made on the IAX thread from a voice event, owned by whoever holds it (the
// jitter buffer never frees data), freed by the thread that takes it out.
// One allocation per frame: the payload follows the record.
class IaxVoiceFrame {
public:
    // More than one datagram can carry: a longer payload cannot have come from the wire.
    static constexpr size_t kMaxLength = 0xFFFF;

    // A copy of `length` bytes (at least one) stamped with the IAX2 timestamp
    // `timestamp`; null for no payload, one too long, or when memory is short.
    static IaxVoiceFrame* Create(const uint8_t* payload, size_t length, uint32_t timestamp);
    // Frees a frame made by Create (as the jitter buffer hands it back); null is fine.
    static void Free(void* frame);
    // Takes every frame out of `buffer` and frees it.
    static void DrainJitterBuffer(JitterBuffer& buffer);

    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    uint16_t Length() const { return m_length; }
    uint32_t Timestamp() const { return m_timestamp; }

private:
    IaxVoiceFrame(uint16_t length, uint32_t timestamp) : m_timestamp(timestamp), m_length(length) {}

    uint32_t m_timestamp;
    uint16_t m_length;
};

}  // namespace VlmMedia
