// Reuse of a stream's played frames.
#include "rtp/rtp_media_frame_pool.h"

#include "dsp/jitter_buffer.h"
#include "rtp/rtp_media_frame.h"

namespace VlmMedia {

RtpMediaFramePool::~RtpMediaFramePool()
{
    for (size_t i = 0; i < m_count; ++i)
        RtpMediaFrame::Free(m_kept[i]);
}

RtpMediaFrame* RtpMediaFramePool::Create(const uint8_t* payload, size_t length)
{
    // The test comes before the decrement, so slot 0 is tried too.
    for (size_t i = m_count; i-- > 0;) {
        if (m_kept[i]->Room() < length)
            continue;
        RtpMediaFrame* frame = m_kept[i];
        // With 5 kept, taking slot 2 moves slot 4 there, so the slots below m_count stay filled.
        m_kept[i] = m_kept[--m_count];
        // Room was checked, so this fails only for a null payload with a length above 0.
        if (!frame->Fill(payload, length)) {
            Free(frame);
            return nullptr;
        }
        return frame;
    }
    return RtpMediaFrame::Create(payload, length);
}

void RtpMediaFramePool::Free(void* frame)
{
    if (!frame)
        return;
    if (m_count == m_kept.size()) {
        RtpMediaFrame::Free(frame);
        return;
    }
    m_kept[m_count++] = static_cast<RtpMediaFrame*>(frame);
}

void RtpMediaFramePool::DrainJitterBuffer(JitterBuffer& buffer)
{
    JitterFrame frame;
    // Once eight are kept, the rest go back to the heap.
    while (buffer.GetAny(&frame) == JitterBuffer::kFrameDue)
        Free(frame.data);
}

}  // namespace VlmMedia
