// A lock-free byte ring for exactly one writer thread and one reader thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace VlmMedia {

// The writer moves only the write index and the reader only the read index;
// each side reads the other's index once per operation (acquire) and
// publishes its own after the copy (release), so no lock is needed. Both
// indices run modulo 2 x size, which tells a full ring from an empty one.
// The storage belongs to the caller.
struct PaUtilRingBuffer {
    int64_t bufferSize = 0;  // bytes, a power of two
    std::atomic<int64_t> writeIndex{0};
    std::atomic<int64_t> readIndex{0};
    int64_t bigMask = 0;    // 2 x size - 1
    int64_t smallMask = 0;  // size - 1
    char* buffer = nullptr;
};

// -1 when `numBytes` is not a power of two or there is no storage (the ring
// is left as it was); otherwise sets the ring up empty and returns 0.
int64_t PaUtil_InitializeRingBuffer(PaUtilRingBuffer* ring, int64_t numBytes, void* storage);

// Bytes the reader may take, and bytes the writer may add.
int64_t PaUtil_GetRingBufferReadAvailable(const PaUtilRingBuffer* ring);
int64_t PaUtil_GetRingBufferWriteAvailable(const PaUtilRingBuffer* ring);

// Empties the ring; only while neither side is running.
void PaUtil_FlushRingBuffer(PaUtilRingBuffer* ring);

// Limits `numBytes` to what is available and describes it as one or two
// contiguous regions (the second starts at the beginning of the storage when
// the span wraps; its size is 0 otherwise). Returns the limited count.
int64_t PaUtil_GetRingBufferWriteRegions(PaUtilRingBuffer* ring, int64_t numBytes, void** data1, int64_t* size1,
                                         void** data2, int64_t* size2);
int64_t PaUtil_GetRingBufferReadRegions(PaUtilRingBuffer* ring, int64_t numBytes, void** data1, int64_t* size1,
                                        void** data2, int64_t* size2);

// Moves an index on by `numBytes` (after the regions were filled or emptied); returns the new index.
int64_t PaUtil_AdvanceRingBufferWriteIndex(PaUtilRingBuffer* ring, int64_t numBytes);
int64_t PaUtil_AdvanceRingBufferReadIndex(PaUtilRingBuffer* ring, int64_t numBytes);

// Copy in or out; what does not fit (or is not there) is left out. Return the bytes moved.
int64_t PaUtil_WriteRingBuffer(PaUtilRingBuffer* ring, const void* data, int64_t numBytes);
int64_t PaUtil_ReadRingBuffer(PaUtilRingBuffer* ring, void* data, int64_t numBytes);

}  // namespace VlmMedia
