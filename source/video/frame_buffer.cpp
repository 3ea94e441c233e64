// Pictures handed between threads through an empty pool and a ready queue.
#include "video/frame_buffer.h"

#include "video/av_library.h"

namespace VlmMedia {

namespace {

// Circulates a fixed set of picture records between a producer and a consumer. The producer takes
// one with GetEmptyFrame, fills it and passes it on with PutReadyFrame, or hands it back with
// ReturnEmptyFrame; the consumer takes it with GetReadyFrame and gives it back with PutEmptyFrame.
// The rings only lend pointers, while m_records keeps the records for the destructor to free. Slot
// counts must be powers of two because the rings wrap their indexes by masking.
size_t CheckedSlots(size_t slots)
{
    const bool powerOfTwo = slots >= 2 && (slots & (slots - 1)) == 0;
    return powerOfTwo ? slots : FrameBuffer::kDefaultSlots;
}

}  // namespace

bool FrameBuffer::Ring::Put(AVFrame* frame)
{
    const size_t next = (m_write + 1) & m_mask;
    // One slot stays free so that equal indexes can mean empty: with 4 slots, m_write 2 and m_read
    // 3, the ring holds 3 pictures and is full.
    if (next == m_read)
        return false;
    m_entries[m_write] = frame;
    m_write = next;
    ++m_count;
    return true;
}

AVFrame* FrameBuffer::Ring::Get()
{
    if (m_read == m_write)
        return nullptr;
    AVFrame* frame = m_entries[m_read];
    m_entries[m_read] = nullptr;
    m_read = (m_read + 1) & m_mask;
    --m_count;
    return frame;
}

FrameBuffer::FrameBuffer(size_t slots)
    : m_slots(CheckedSlots(slots)), m_pool(m_slots), m_ready(m_slots)
{
    const AvLibrary* av = AvLibrary::Get();
    if (av == nullptr)
        throw Exception("FrameBuffer: the video libraries cannot be loaded", __FILE__, __LINE__);
    // One record fewer than slots is the most a ring can hold, so all of them fit in either ring
    // at once.
    for (size_t i = 0; i + 1 < m_slots; ++i) {
        AVFrame* frame = av->av_frame_alloc();
        if (frame == nullptr)
            throw Exception("FrameBuffer: no memory for a picture", __FILE__, __LINE__);
        m_records.push_back(frame);
        m_pool.Put(frame);
    }
}

FrameBuffer::~FrameBuffer()
{
    std::lock_guard<std::mutex> pool(m_poolMutex);
    std::lock_guard<std::mutex> ready(m_readyMutex);
    // Pictures exist only once the video libraries are loaded.
    for (AVFrame* frame : m_records)
        AvLibrary::Get()->av_frame_free(&frame);
}

AVFrame* FrameBuffer::GetEmptyFrame()
{
    std::lock_guard<std::mutex> pool(m_poolMutex);
    if (m_producerCount >= 1)
        throw Exception("GetEmptyFrame: p->e > 1", __FILE__, __LINE__);
    AVFrame* frame = m_pool.Get();
    // Lets the producer go on when the consumer lags: with 3 records, one at the consumer and two
    // ready, the older ready one is reused.
    if (frame == nullptr) {
        std::lock_guard<std::mutex> ready(m_readyMutex);
        frame = m_ready.Get();
    }
    if (frame == nullptr)
        throw Exception("GetEmptyFrame: queue underflow", __FILE__, __LINE__);
    ++m_producerCount;
    return frame;
}

void FrameBuffer::PutReadyFrame(AVFrame* frame)
{
    {
        std::lock_guard<std::mutex> ready(m_readyMutex);
        if (!m_ready.Put(frame))
            throw Exception("PutReadyFrame: queue overflow", __FILE__, __LINE__);
    }
    // Taken only after the ready lock is released; holding both here would reverse GetEmptyFrame's
    // lock order and could deadlock.
    std::lock_guard<std::mutex> pool(m_poolMutex);
    --m_producerCount;
}

void FrameBuffer::ReturnEmptyFrame(AVFrame* frame)
{
    std::lock_guard<std::mutex> pool(m_poolMutex);
    if (!m_pool.Put(frame))
        throw Exception("ReturnEmptyFrame: pool overflow", __FILE__, __LINE__);
    --m_producerCount;
}

AVFrame* FrameBuffer::GetReadyFrame()
{
    std::lock_guard<std::mutex> ready(m_readyMutex);
    if (m_consumerCount >= 1)
        throw Exception("GetReadyFrame: q->e > 1", __FILE__, __LINE__);
    AVFrame* frame = m_ready.Get();
    // An empty queue leaves the count alone, so the consumer can poll again without giving
    // anything back.
    if (frame != nullptr)
        ++m_consumerCount;
    return frame;
}

void FrameBuffer::PutEmptyFrame(AVFrame* frame)
{
    {
        std::lock_guard<std::mutex> pool(m_poolMutex);
        if (!m_pool.Put(frame))
            throw Exception("PutEmptyFrame: pool overflow", __FILE__, __LINE__);
    }
    std::lock_guard<std::mutex> ready(m_readyMutex);
    --m_consumerCount;
}

size_t FrameBuffer::ReadyCount()
{
    std::lock_guard<std::mutex> ready(m_readyMutex);
    return m_ready.Count();
}

size_t FrameBuffer::PoolCount()
{
    std::lock_guard<std::mutex> pool(m_poolMutex);
    return m_pool.Count();
}

}  // namespace VlmMedia
