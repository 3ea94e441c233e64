// Received RTP payloads in the jitter buffer.
#include "rtp/rtp_media_frame.h"

#include <cstring>
#include <new>

namespace VlmMedia {

RtpMediaFrame* RtpMediaFrame::Create(const uint8_t* payload, size_t length)
{
    // Checked before the cast to 16 bits below, where 65536 would turn into 0 while the copy still
    // ran in full.
    if (length > kMaxLength || (length > 0 && !payload))
        return nullptr;
    void* memory = ::operator new(sizeof(RtpMediaFrame) + length, std::nothrow);
    if (!memory)
        return nullptr;
    auto* frame = new (memory) RtpMediaFrame(static_cast<uint16_t>(length));
    if (length > 0)
        std::memcpy(frame + 1, payload, length);
    return frame;
}

bool RtpMediaFrame::Fill(const uint8_t* payload, size_t length)
{
    // m_room keeps the size given at creation: a 160-byte frame refilled with 20 bytes still takes
    // 160 later.
    if (length > m_room || (length > 0 && !payload))
        return false;
    m_length = static_cast<uint16_t>(length);
    if (length > 0)
        std::memcpy(this + 1, payload, length);
    return true;
}

void RtpMediaFrame::Free(void* frame)
{
    // No destructor call: the members are two plain integers.
    if (frame)
        ::operator delete(frame);
}

}  // namespace VlmMedia
