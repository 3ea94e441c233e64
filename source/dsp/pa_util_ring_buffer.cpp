// The lock-free byte ring: index arithmetic and the copies in and out.
#include "dsp/pa_util_ring_buffer.h"

#include <algorithm>
#include <cstring>

namespace VlmMedia {

namespace {

// Moves bytes through caller-owned storage by turning two running indices into one or two flat
// spans. A write or read first limits its request to the space or data present, then gets the
// spans, copies, and only then advances its own index, which is what makes the bytes or the room
// visible to the other side. Callers can run the same steps themselves to work in place.
// Initialisation must succeed first, since the index arithmetic relies on its masks.
bool IsPowerOfTwo(int64_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// Splits `count` bytes starting at ring position `index` into the part before
// the end of the storage and the part that wraps to its start.
void Regions(PaUtilRingBuffer* ring, int64_t index, int64_t count, void** data1, int64_t* size1, void** data2,
             int64_t* size2)
{
    const int64_t offset = index & ring->smallMask;
    // With size 8, index 13 and count 6, the offset is 5, so 3 bytes go at the end and 3 at the
    // start. A span ending exactly at the end stays in one piece.
    if (offset + count > ring->bufferSize) {
        const int64_t first = ring->bufferSize - offset;
        *data1 = ring->buffer + offset;
        *size1 = first;
        *data2 = ring->buffer;
        *size2 = count - first;
    } else {
        *data1 = ring->buffer + offset;
        *size1 = count;
        *data2 = nullptr;
        *size2 = 0;
    }
}

}  // namespace

int64_t PaUtil_InitializeRingBuffer(PaUtilRingBuffer* ring, int64_t numBytes, void* storage)
{
    if (ring == nullptr || storage == nullptr || !IsPowerOfTwo(numBytes)) return -1;
    ring->bufferSize = numBytes;
    ring->buffer = static_cast<char*>(storage);
    ring->bigMask = numBytes * 2 - 1;
    ring->smallMask = numBytes - 1;
    PaUtil_FlushRingBuffer(ring);
    return 0;
}

int64_t PaUtil_GetRingBufferReadAvailable(const PaUtilRingBuffer* ring)
{
    // The mask also corrects a negative difference: with size 8, write index 2 and read index 10
    // give -8 & 15 = 8, a full ring, while equal indices give 0.
    return (ring->writeIndex.load(std::memory_order_acquire) - ring->readIndex.load(std::memory_order_acquire)) &
           ring->bigMask;
}

int64_t PaUtil_GetRingBufferWriteAvailable(const PaUtilRingBuffer* ring)
{
    return ring->bufferSize - PaUtil_GetRingBufferReadAvailable(ring);
}

void PaUtil_FlushRingBuffer(PaUtilRingBuffer* ring)
{
    // The two stores are separate, so a side running between them could see a false fill level.
    ring->writeIndex.store(0, std::memory_order_release);
    ring->readIndex.store(0, std::memory_order_release);
}

int64_t PaUtil_GetRingBufferWriteRegions(PaUtilRingBuffer* ring, int64_t numBytes, void** data1, int64_t* size1,
                                         void** data2, int64_t* size2)
{
    // A negative request becomes 0. The reader can only add free space meanwhile, so the count
    // stays valid.
    const int64_t count = std::clamp<int64_t>(numBytes, 0, PaUtil_GetRingBufferWriteAvailable(ring));
    Regions(ring, ring->writeIndex.load(std::memory_order_relaxed), count, data1, size1, data2, size2);
    return count;
}

int64_t PaUtil_GetRingBufferReadRegions(PaUtilRingBuffer* ring, int64_t numBytes, void** data1, int64_t* size1,
                                        void** data2, int64_t* size2)
{
    const int64_t count = std::clamp<int64_t>(numBytes, 0, PaUtil_GetRingBufferReadAvailable(ring));
    Regions(ring, ring->readIndex.load(std::memory_order_relaxed), count, data1, size1, data2, size2);
    return count;
}

int64_t PaUtil_AdvanceRingBufferWriteIndex(PaUtilRingBuffer* ring, int64_t numBytes)
{
    // Nothing is checked against the free space here; `numBytes` must not exceed the count the
    // regions call returned.
    const int64_t index = (ring->writeIndex.load(std::memory_order_relaxed) + numBytes) & ring->bigMask;
    ring->writeIndex.store(index, std::memory_order_release);
    return index;
}

int64_t PaUtil_AdvanceRingBufferReadIndex(PaUtilRingBuffer* ring, int64_t numBytes)
{
    const int64_t index = (ring->readIndex.load(std::memory_order_relaxed) + numBytes) & ring->bigMask;
    ring->readIndex.store(index, std::memory_order_release);
    return index;
}

int64_t PaUtil_WriteRingBuffer(PaUtilRingBuffer* ring, const void* data, int64_t numBytes)
{
    void* region1;
    void* region2;
    int64_t size1;
    int64_t size2;
    const int64_t count = PaUtil_GetRingBufferWriteRegions(ring, numBytes, &region1, &size1, &region2, &size2);
    const char* from = static_cast<const char*>(data);
    if (size1 > 0) std::memcpy(region1, from, static_cast<size_t>(size1));
    // Without a wrap `region2` is null, so the size test keeps it away from memcpy.
    if (size2 > 0) std::memcpy(region2, from + size1, static_cast<size_t>(size2));
    PaUtil_AdvanceRingBufferWriteIndex(ring, count);
    return count;
}

int64_t PaUtil_ReadRingBuffer(PaUtilRingBuffer* ring, void* data, int64_t numBytes)
{
    void* region1;
    void* region2;
    int64_t size1;
    int64_t size2;
    const int64_t count = PaUtil_GetRingBufferReadRegions(ring, numBytes, &region1, &size1, &region2, &size2);
    char* to = static_cast<char*>(data);
    if (size1 > 0) std::memcpy(to, region1, static_cast<size_t>(size1));
    if (size2 > 0) std::memcpy(to + size1, region2, static_cast<size_t>(size2));
    // Advancing before the copies would let the writer overwrite bytes still being read.
    PaUtil_AdvanceRingBufferReadIndex(ring, count);
    return count;
}

}  // namespace VlmMedia
