// Received IAX2 voice payloads in the jitter buffer.
#include "iax/iax_voice_frame.h"

#include <cstring>
#include <new>

#include "dsp/jitter_buffer.h"

namespace VlmMedia {

IaxVoiceFrame* IaxVoiceFrame::Create(const uint8_t* payload, size_t length, uint32_t timestamp)
{
    if (!payload || length == 0 || length > kMaxLength)
        return nullptr;
    void* memory = ::operator new(sizeof(IaxVoiceFrame) + length, std::nothrow);
    if (!memory)
        return nullptr;
    auto* frame = new (memory) IaxVoiceFrame(static_cast<uint16_t>(length), timestamp);
    std::memcpy(frame + 1, payload, length);
    return frame;
}

void IaxVoiceFrame::Free(void* frame)
{
    if (frame)
        ::operator delete(frame);
}

void IaxVoiceFrame::DrainJitterBuffer(JitterBuffer& buffer)
{
    JitterFrame frame;
    while (buffer.GetAny(&frame) == JitterBuffer::kFrameDue)
        Free(frame.data);
}

}  // namespace VlmMedia
