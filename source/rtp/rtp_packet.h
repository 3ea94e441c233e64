// RTP data packets (RFC 3550 section 5.1): reading a datagram and writing a header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VlmMedia {

// A view of one received RTP packet; it points into the datagram it was read
// from and lives no longer than that buffer. No lock: one thread at a time.
struct RtpPacket {
    // The fixed header without CSRCs.
    static constexpr size_t kHeaderSize = 12;
    static constexpr uint8_t kVersion = 2;

    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint8_t csrcCount = 0;
    bool hasExtension = false;
    // Bytes of padding removed from the end of the payload.
    uint8_t padding = 0;
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;

    // Reads `size` bytes; false (and `out` unspecified) for anything that is
    // not a well-formed RTP packet: short header, version other than 2, CSRCs
    // or a header extension past the end, padding of 0 or longer than what
    // follows the header, or an RTCP packet type in the payload-type field.
    // Never reads outside data[0, size).
    static bool Parse(const uint8_t* data, size_t size, RtpPacket& out);

    // Writes a fixed header (no CSRC, no extension, no padding) into `out`;
    // kHeaderSize, or 0 when `capacity` is too small or the type has more than 7 bits.
    static size_t WriteHeader(uint8_t* out, size_t capacity, bool marker, uint8_t payloadType, uint16_t sequence,
                              uint32_t timestamp, uint32_t ssrc);
};

// Big-endian helpers shared by the RTP and RTCP code.
inline uint16_t ReadBe16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t ReadBe32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void WriteBe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void WriteBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace VlmMedia
