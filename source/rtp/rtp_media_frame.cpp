// Received RTP payloads in the jitter buffer.
#include "rtp/rtp_media_frame.h"

#include <cstring>
#include <new>

#include "dsp/jitter_buffer.h"

namespace VlmMedia {

RtpMediaFrame* RtpMediaFrame::Create(const uint8_t* payload, size_t length)
{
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

void RtpMediaFrame::Free(void* frame)
{
    if (frame)
        ::operator delete(frame);
}

void RtpMediaFrame::DrainJitterBuffer(JitterBuffer& buffer)
{
    JitterFrame frame;
    while (buffer.GetAny(&frame) == JitterBuffer::kFrameDue)
        Free(frame.data);
}

}  // namespace VlmMedia
