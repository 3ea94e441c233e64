// RTP data packets: parsing with every length checked, and header writing.
#include "rtp/rtp_packet.h"

namespace VlmMedia {

namespace {

// Payload types 72 to 76 collide with RTCP's SR, RR, SDES, BYE and APP
// (RFC 3550 section 5.1, RFC 5761 section 4): such a datagram is misrouted RTCP.
constexpr uint8_t kFirstRtcpAliasType = 72;
constexpr uint8_t kLastRtcpAliasType = 76;

}  // namespace

bool RtpPacket::Parse(const uint8_t* data, size_t size, RtpPacket& out)
{
    if (!data || size < kHeaderSize)
        return false;
    if ((data[0] >> 6) != kVersion)
        return false;
    const bool hasPadding = (data[0] & 0x20) != 0;
    out.hasExtension = (data[0] & 0x10) != 0;
    out.csrcCount = data[0] & 0x0F;
    out.marker = (data[1] & 0x80) != 0;
    out.payloadType = data[1] & 0x7F;
    if (out.payloadType >= kFirstRtcpAliasType && out.payloadType <= kLastRtcpAliasType)
        return false;
    out.sequence = ReadBe16(data + 2);
    out.timestamp = ReadBe32(data + 4);
    out.ssrc = ReadBe32(data + 8);

    size_t offset = kHeaderSize + 4u * out.csrcCount;
    if (offset > size)
        return false;
    if (out.hasExtension) {
        // 16 bits profile, 16 bits length in 32-bit words, then the words.
        if (size - offset < 4)
            return false;
        const size_t words = ReadBe16(data + offset + 2);
        offset += 4;
        if ((size - offset) / 4 < words)
            return false;
        offset += 4 * words;
    }
    size_t end = size;
    out.padding = 0;
    if (hasPadding) {
        // The last octet counts the padding octets, itself included.
        const uint8_t count = data[size - 1];
        if (count == 0 || count > size - offset)
            return false;
        out.padding = count;
        end -= count;
    }
    out.payload = data + offset;
    out.payloadLength = end - offset;
    return true;
}

size_t RtpPacket::WriteHeader(uint8_t* out, size_t capacity, bool marker, uint8_t payloadType, uint16_t sequence,
                              uint32_t timestamp, uint32_t ssrc)
{
    if (!out || capacity < kHeaderSize || payloadType > 0x7F)
        return 0;
    out[0] = kVersion << 6;
    out[1] = static_cast<uint8_t>((marker ? 0x80 : 0x00) | payloadType);
    WriteBe16(out + 2, sequence);
    WriteBe32(out + 4, timestamp);
    WriteBe32(out + 8, ssrc);
    return kHeaderSize;
}

}  // namespace VlmMedia
