// RTCP compound packets (RFC 3550 section 6): SR, RR, SDES and BYE, read and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VlmMedia {

enum RtcpPacketType : uint8_t {
    kRtcpSenderReport = 200,
    kRtcpReceiverReport = 201,
    kRtcpSourceDescription = 202,
    kRtcpBye = 203,
    kRtcpApplication = 204,
};

enum RtcpSdesType : uint8_t {
    kSdesEnd = 0,
    kSdesCname = 1,
};

struct RtcpReportBlock {
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
    int32_t cumulativeLost = 0;  // 24-bit signed on the wire
    uint32_t extendedHighestSequence = 0;
    uint32_t jitter = 0;
    uint32_t lastSenderReport = 0;  // middle 32 bits of the NTP time stamp of the last SR
    uint32_t delaySinceLastSenderReport = 0;  // in units of 1/65536 s
};

struct RtcpSenderInfo {
    uint64_t ntpTimestamp = 0;
    uint32_t rtpTimestamp = 0;
    uint32_t packetCount = 0;
    uint32_t octetCount = 0;
};

// One SR or RR.
struct RtcpReport {
    uint32_t ssrc = 0;
    bool isSenderReport = false;
    RtcpSenderInfo senderInfo;
    std::vector<RtcpReportBlock> blocks;
};

struct RtcpSdesItem {
    uint32_t ssrc = 0;
    uint8_t type = 0;
    std::string text;
};

// What one compound datagram said. No lock: one thread at a time.
struct RtcpCompound {
    std::vector<RtcpReport> reports;
    std::vector<RtcpSdesItem> items;
    std::vector<uint32_t> byeSources;
    std::string byeReason;

    // Reads a compound datagram by the validity checks of RFC 3550 A.2:
    // version 2 throughout, an SR or RR first, padding only on the last
    // packet, every length inside the datagram and the lengths adding up to
    // its size; counts that do not fit their packet are refused. Packet
    // types other than SR, RR, SDES and BYE are skipped. False for a
    // malformed datagram; never reads outside data[0, size).
    static bool Parse(const uint8_t* data, size_t size, RtcpCompound& out);
};

// Appends RTCP packets to a caller's buffer; each Add returns false (and
// writes nothing) when the packet would not fit. No lock.
class RtcpWriter {
public:
    RtcpWriter(uint8_t* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

    // An SR when `senderInfo` is given, else an RR; at most 31 blocks.
    bool AddReport(uint32_t ssrc, const RtcpSenderInfo* senderInfo, const RtcpReportBlock* blocks, size_t count);
    // One chunk with a CNAME item (at most 255 bytes of text).
    bool AddCname(uint32_t ssrc, const std::string& cname);
    bool AddBye(uint32_t ssrc, const std::string& reason);

    size_t Size() const { return m_size; }

private:
    uint8_t* m_buffer;
    size_t m_capacity;
    size_t m_size = 0;
};

}  // namespace VlmMedia
