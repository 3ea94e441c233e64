// A conference participant's blocks in and out of its stream.
#include "conference/conference_peer.h"

#include <algorithm>
#include <cstring>

#include "audio/media_stream_source.h"
#include "call/call.h"
#include "call/media_stream_slot.h"

namespace VlmMedia {

namespace {

// 20 ms of the stream in bytes, never more than a peer buffer holds.
uint32_t BlockBytes(const MediaStreamSource& stream)
{
    return std::min<uint32_t>(stream.MsToBytes(ConferencePeer::kBlockMs), ConferencePeer::kBufferBytes);
}

}  // namespace

ConferencePeer::ConferencePeer(Call* call, MediaStreamSlot& slot)
    : m_call(call), m_callHandle(call ? call->GetHandle() : ~uint64_t{0}), m_slot(slot)
{
}

void ConferencePeer::ReadInput()
{
    auto* bytes = reinterpret_cast<uint8_t*>(m_input.data());
    m_slot.Use([&](MediaStreamSource* stream) {
        if (!stream) {
            std::memset(bytes, 0, kBufferBytes);
            return;
        }
        const uint32_t block = BlockBytes(*stream);
        uint32_t got = block;
        // Read even while silenced, so that what the participant said meanwhile
        // does not pile up in its stream and come out late.
        if (stream->Read(bytes, &got) != 0)
            got = 0;
        got = std::min(got, block) & ~1u;
        if (m_silenced)
            got = 0;
        std::memset(bytes + got, 0, block - got);
    });
    m_read = true;
}

void ConferencePeer::WriteOutput()
{
    auto* bytes = reinterpret_cast<uint8_t*>(m_output.data());
    m_slot.Use([&](MediaStreamSource* stream) {
        if (!stream)
            return;
        const uint32_t block = BlockBytes(*stream);
        if (m_silenced)
            std::memset(bytes, 0, block);
        stream->Write(bytes, block);
    });
    std::memset(bytes, 0, kBufferBytes);
    m_read = false;
}

}  // namespace VlmMedia
