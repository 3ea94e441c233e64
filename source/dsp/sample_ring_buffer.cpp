// The locked sample ring: the lock-free byte ring behind one recursive mutex.
#include "dsp/sample_ring_buffer.h"

namespace VlmMedia {

SampleRingBuffer::SampleRingBuffer(long bytes)
{
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 6 & 5 is 4.
    // Returning here leaves m_storage null, which IsValid() reports.
    if (bytes <= 0 || (bytes & (bytes - 1)) != 0) return;
    m_storage = std::make_unique<char[]>(static_cast<size_t>(bytes));
    PaUtil_InitializeRingBuffer(&m_ring, bytes, m_storage.get());
}

SampleRingBuffer::~SampleRingBuffer() = default;

int SampleRingBuffer::Write(const void* samples, long bytes)
{
    // Checked before locking, since m_storage is set only in the constructor.
    if (samples == nullptr || bytes < 0 || !IsValid()) return -2;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    PaUtil_WriteRingBuffer(&m_ring, samples, bytes);
    return 0;
}

int SampleRingBuffer::Read(void* buffer, long* bytes)
{
    if (buffer == nullptr || bytes == nullptr || *bytes < 0 || !IsValid()) return -2;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *bytes = static_cast<long>(PaUtil_ReadRingBuffer(&m_ring, buffer, *bytes));
    // An empty ring also ends here, with *bytes set to 0, so callers must look at the count.
    return 0;
}

void SampleRingBuffer::Flush()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    PaUtil_FlushRingBuffer(&m_ring);
}

long SampleRingBuffer::GetReadAvailable()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A count in bytes, which another thread may change once the lock is released.
    return static_cast<long>(PaUtil_GetRingBufferReadAvailable(&m_ring));
}

}  // namespace VlmMedia
