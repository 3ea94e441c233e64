// Fuzzes the RTP and RTCP packet readers with datagrams of exactly the input's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "rtp/rtcp_packet.h"
#include "rtp/rtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A heap copy of exactly `size` bytes, so that any read past the datagram is caught.
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(datagram.get(), data, size);

    VlmMedia::RtpPacket rtp;
    if (VlmMedia::RtpPacket::Parse(datagram.get(), size, rtp)) {
        const uint8_t* end = datagram.get() + size;
        if (rtp.payload < datagram.get() + VlmMedia::RtpPacket::kHeaderSize || rtp.payload > end ||
            rtp.payloadLength > static_cast<size_t>(end - rtp.payload))
            std::abort();
        // Touch every payload byte: ASan reports the first one outside.
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < rtp.payloadLength; ++i)
            sum = static_cast<uint8_t>(sum + rtp.payload[i]);
    }

    VlmMedia::RtcpCompound compound;
    if (VlmMedia::RtcpCompound::Parse(datagram.get(), size, compound)) {
        if (compound.reports.empty())
            std::abort();  // a valid compound starts with a report
        for (const auto& report : compound.reports)
            if (report.blocks.size() > 31)
                std::abort();
        // What we read we can write again.
        uint8_t out[1500];
        VlmMedia::RtcpWriter writer(out, sizeof out);
        const auto& first = compound.reports.front();
        writer.AddReport(first.ssrc, first.isSenderReport ? &first.senderInfo : nullptr, first.blocks.data(),
                         first.blocks.size());
        for (const auto& item : compound.items)
            if (item.type == VlmMedia::kSdesCname)
                writer.AddCname(item.ssrc, item.text);
    }
    return 0;
}
