// A byte ring of 16-bit samples that any number of threads may share.
#pragma once

#include <memory>
#include <mutex>

#include "dsp/pa_util_ring_buffer.h"

namespace VlmMedia {

// Any thread; m_mutex guards m_ring and the bytes of m_storage.
class SampleRingBuffer {
public:
    // `bytes` must be a power of two; otherwise the ring is unusable
    // (IsValid() is false) and every data call refuses with -2.
    explicit SampleRingBuffer(long bytes);
    SampleRingBuffer(const SampleRingBuffer&) = delete;
    SampleRingBuffer& operator=(const SampleRingBuffer&) = delete;
    virtual ~SampleRingBuffer();

    bool IsValid() const { return m_storage != nullptr; }

    // Appends what fits of `bytes` bytes; the rest is dropped. 0, or -2 for a
    // null pointer, a negative count or an unusable ring.
    int Write(const void* samples, long bytes);

    // Takes up to *bytes bytes and stores in *bytes how many were taken. 0, or
    // -2 for a null pointer, a negative count or an unusable ring.
    int Read(void* buffer, long* bytes);

    void Flush();
    long GetReadAvailable();
    // Capacity in bytes (0 when unusable).
    long Size() const { return static_cast<long>(m_ring.bufferSize); }

private:
    std::unique_ptr<char[]> m_storage;
    PaUtilRingBuffer m_ring;
    std::recursive_mutex m_mutex;
};

}  // namespace VlmMedia
