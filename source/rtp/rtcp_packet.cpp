// RTCP compound packets: parsing with every length checked, and writing.
#include "rtp/rtcp_packet.h"

#include <cstring>

#include "rtp/rtp_packet.h"

namespace VlmMedia {

namespace {

constexpr size_t kCommonHeader = 4;
constexpr size_t kSenderInfoSize = 20;
constexpr size_t kReportBlockSize = 24;
constexpr size_t kMaxReportBlocks = 31;
constexpr size_t kMaxSdesText = 255;

RtcpReportBlock ReadBlock(const uint8_t* p)
{
    RtcpReportBlock block;
    block.ssrc = ReadBe32(p);
    block.fractionLost = p[4];
    uint32_t lost = (static_cast<uint32_t>(p[5]) << 16) | (static_cast<uint32_t>(p[6]) << 8) | p[7];
    // Sign-extend the 24-bit count.
    block.cumulativeLost = (lost & 0x800000) ? static_cast<int32_t>(lost | 0xFF000000u) : static_cast<int32_t>(lost);
    block.extendedHighestSequence = ReadBe32(p + 8);
    block.jitter = ReadBe32(p + 12);
    block.lastSenderReport = ReadBe32(p + 16);
    block.delaySinceLastSenderReport = ReadBe32(p + 20);
    return block;
}

// `body` is the packet after its 4-byte common header, `count` the RC field.
bool ParseReport(const uint8_t* header, const uint8_t* body, size_t length, bool sender, RtcpCompound& out)
{
    const size_t count = header[0] & 0x1F;
    const size_t fixed = 4 + (sender ? kSenderInfoSize : 0);
    if (length < fixed || (length - fixed) / kReportBlockSize < count)
        return false;
    RtcpReport report;
    report.isSenderReport = sender;
    report.ssrc = ReadBe32(body);
    if (sender) {
        const uint8_t* s = body + 4;
        report.senderInfo.ntpTimestamp = (static_cast<uint64_t>(ReadBe32(s)) << 32) | ReadBe32(s + 4);
        report.senderInfo.rtpTimestamp = ReadBe32(s + 8);
        report.senderInfo.packetCount = ReadBe32(s + 12);
        report.senderInfo.octetCount = ReadBe32(s + 16);
    }
    for (size_t i = 0; i < count; ++i)
        report.blocks.push_back(ReadBlock(body + fixed + i * kReportBlockSize));
    out.reports.push_back(std::move(report));
    return true;
}

bool ParseSdes(const uint8_t* header, const uint8_t* body, size_t length, RtcpCompound& out)
{
    const size_t chunks = header[0] & 0x1F;
    size_t offset = 0;
    for (size_t c = 0; c < chunks; ++c) {
        if (length - offset < 4)
            return false;
        const uint32_t ssrc = ReadBe32(body + offset);
        offset += 4;
        // Items until a null item; then padding to the next 32-bit boundary.
        while (true) {
            if (offset >= length)
                return false;
            const uint8_t type = body[offset];
            if (type == kSdesEnd) {
                offset = (offset + 4) & ~size_t{3};
                if (offset > length)
                    return false;
                break;
            }
            if (length - offset < 2)
                return false;
            const size_t textLength = body[offset + 1];
            if (length - offset - 2 < textLength)
                return false;
            RtcpSdesItem item;
            item.ssrc = ssrc;
            item.type = type;
            item.text.assign(reinterpret_cast<const char*>(body + offset + 2), textLength);
            out.items.push_back(std::move(item));
            offset += 2 + textLength;
        }
    }
    return true;
}

bool ParseBye(const uint8_t* header, const uint8_t* body, size_t length, RtcpCompound& out)
{
    const size_t count = header[0] & 0x1F;
    if (length / 4 < count)
        return false;
    for (size_t i = 0; i < count; ++i)
        out.byeSources.push_back(ReadBe32(body + 4 * i));
    const size_t offset = 4 * count;
    if (offset < length) {
        const size_t reasonLength = body[offset];
        if (length - offset - 1 < reasonLength)
            return false;
        out.byeReason.assign(reinterpret_cast<const char*>(body + offset + 1), reasonLength);
    }
    return true;
}

}  // namespace

bool RtcpCompound::Parse(const uint8_t* data, size_t size, RtcpCompound& out)
{
    out = RtcpCompound{};
    if (!data || size < kCommonHeader + 4)
        return false;
    // The first packet must be a report and must not be padded (RFC 3550 A.2).
    if ((data[0] & 0xE0) != 0x80 || (data[1] != kRtcpSenderReport && data[1] != kRtcpReceiverReport))
        return false;
    size_t offset = 0;
    while (offset < size) {
        if (size - offset < kCommonHeader)
            return false;
        const uint8_t* header = data + offset;
        if ((header[0] >> 6) != RtpPacket::kVersion)
            return false;
        const bool padded = (header[0] & 0x20) != 0;
        const size_t packetLength = (static_cast<size_t>(ReadBe16(header + 2)) + 1) * 4;
        if (packetLength > size - offset)
            return false;
        const bool last = offset + packetLength == size;
        size_t bodyLength = packetLength - kCommonHeader;
        if (padded) {
            // Only the last packet of a compound may carry padding.
            if (!last)
                return false;
            const uint8_t count = data[size - 1];
            if (count == 0 || count > bodyLength)
                return false;
            bodyLength -= count;
        }
        const uint8_t* body = header + kCommonHeader;
        bool ok = true;
        switch (header[1]) {
        case kRtcpSenderReport: ok = ParseReport(header, body, bodyLength, true, out); break;
        case kRtcpReceiverReport: ok = ParseReport(header, body, bodyLength, false, out); break;
        case kRtcpSourceDescription: ok = ParseSdes(header, body, bodyLength, out); break;
        case kRtcpBye: ok = ParseBye(header, body, bodyLength, out); break;
        default: break;  // APP, feedback, XR: not ours to read
        }
        if (!ok)
            return false;
        offset += packetLength;
    }
    return true;
}

bool RtcpWriter::AddReport(uint32_t ssrc, const RtcpSenderInfo* senderInfo, const RtcpReportBlock* blocks,
                           size_t count)
{
    if (count > kMaxReportBlocks || (count > 0 && !blocks))
        return false;
    const size_t length = kCommonHeader + 4 + (senderInfo ? kSenderInfoSize : 0) + count * kReportBlockSize;
    if (m_capacity - m_size < length)
        return false;
    uint8_t* p = m_buffer + m_size;
    p[0] = static_cast<uint8_t>(0x80 | count);
    p[1] = senderInfo ? kRtcpSenderReport : kRtcpReceiverReport;
    WriteBe16(p + 2, static_cast<uint16_t>(length / 4 - 1));
    WriteBe32(p + 4, ssrc);
    uint8_t* q = p + 8;
    if (senderInfo) {
        WriteBe32(q, static_cast<uint32_t>(senderInfo->ntpTimestamp >> 32));
        WriteBe32(q + 4, static_cast<uint32_t>(senderInfo->ntpTimestamp));
        WriteBe32(q + 8, senderInfo->rtpTimestamp);
        WriteBe32(q + 12, senderInfo->packetCount);
        WriteBe32(q + 16, senderInfo->octetCount);
        q += kSenderInfoSize;
    }
    for (size_t i = 0; i < count; ++i, q += kReportBlockSize) {
        const RtcpReportBlock& b = blocks[i];
        WriteBe32(q, b.ssrc);
        q[4] = b.fractionLost;
        // Clamp to the 24-bit signed range (RFC 3550 A.3).
        int32_t lost = b.cumulativeLost;
        if (lost > 0x7FFFFF)
            lost = 0x7FFFFF;
        if (lost < -0x800000)
            lost = -0x800000;
        const uint32_t wire = static_cast<uint32_t>(lost) & 0xFFFFFF;
        q[5] = static_cast<uint8_t>(wire >> 16);
        q[6] = static_cast<uint8_t>(wire >> 8);
        q[7] = static_cast<uint8_t>(wire);
        WriteBe32(q + 8, b.extendedHighestSequence);
        WriteBe32(q + 12, b.jitter);
        WriteBe32(q + 16, b.lastSenderReport);
        WriteBe32(q + 20, b.delaySinceLastSenderReport);
    }
    m_size += length;
    return true;
}

bool RtcpWriter::AddCname(uint32_t ssrc, const std::string& cname)
{
    if (cname.size() > kMaxSdesText)
        return false;
    // SSRC, item type and length, text, then at least one null octet up to a 32-bit boundary.
    const size_t chunk = (4 + 2 + cname.size() + 1 + 3) & ~size_t{3};
    const size_t length = kCommonHeader + chunk;
    if (m_capacity - m_size < length)
        return false;
    uint8_t* p = m_buffer + m_size;
    std::memset(p, 0, length);
    p[0] = 0x81;
    p[1] = kRtcpSourceDescription;
    WriteBe16(p + 2, static_cast<uint16_t>(length / 4 - 1));
    WriteBe32(p + 4, ssrc);
    p[8] = kSdesCname;
    p[9] = static_cast<uint8_t>(cname.size());
    std::memcpy(p + 10, cname.data(), cname.size());
    m_size += length;
    return true;
}

bool RtcpWriter::AddBye(uint32_t ssrc, const std::string& reason)
{
    if (reason.size() > kMaxSdesText)
        return false;
    const size_t reasonBytes = reason.empty() ? 0 : (1 + reason.size() + 3) & ~size_t{3};
    const size_t length = kCommonHeader + 4 + reasonBytes;
    if (m_capacity - m_size < length)
        return false;
    uint8_t* p = m_buffer + m_size;
    std::memset(p, 0, length);
    p[0] = 0x81;
    p[1] = kRtcpBye;
    WriteBe16(p + 2, static_cast<uint16_t>(length / 4 - 1));
    WriteBe32(p + 4, ssrc);
    if (!reason.empty()) {
        p[8] = static_cast<uint8_t>(reason.size());
        std::memcpy(p + 9, reason.data(), reason.size());
    }
    m_size += length;
    return true;
}

}  // namespace VlmMedia
