// The lock-free byte ring: capacity, index wrap, regions, refused sizes, one writer and one reader thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "dsp/pa_util_ring_buffer.h"

using namespace VlmMedia;

namespace {

// Keeps a ring together with the memory it works in. The ring holds a pointer into `storage`, so
// the vector must not be resized while the ring is in use.
struct Ring {
    explicit Ring(int64_t bytes) : storage(static_cast<size_t>(bytes))
    {
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(PaUtil_InitializeRingBuffer(&ring, bytes, storage.data()), 0);
    }
    std::vector<char> storage;
    PaUtilRingBuffer ring;
};

}  // namespace

TEST(PaUtilRingBuffer, RefusesSizesThatAreNotPowersOfTwo)
{
    struct Case {
        const char* name;
        int64_t bytes;
        int64_t expected;
    } cases[] = {
        {"3000", 3000, -1}, {"zero", 0, -1}, {"negative", -2048, -1}, {"2049", 2049, -1},
        {"one", 1, 0},      {"2048", 2048, 0}, {"1 MiB", 1 << 20, 0},
    };
    // As large as the biggest accepted case, 1 MiB.
    std::vector<char> storage(1 << 20);
    for (const Case& c : cases) {
        PaUtilRingBuffer ring;
        ring.bufferSize = 77;  // shows whether the refused call left the ring alone
        EXPECT_EQ(PaUtil_InitializeRingBuffer(&ring, c.bytes, storage.data()), c.expected) << c.name;
        EXPECT_EQ(ring.bufferSize, c.expected == 0 ? c.bytes : 77) << c.name;
    }
    PaUtilRingBuffer ring;
    EXPECT_EQ(PaUtil_InitializeRingBuffer(&ring, 2048, nullptr), -1);
}

TEST(PaUtilRingBuffer, HoldsNoMoreThanItsCapacity)
{
    Ring r(2048);
    std::vector<char> data(3000, 'x');
    // An oversized write is cut short, not refused: 2048 of the 3000 bytes go in, and the return
    // value tells the caller how many.
    EXPECT_EQ(PaUtil_WriteRingBuffer(&r.ring, data.data(), 3000), 2048);
    EXPECT_EQ(PaUtil_GetRingBufferReadAvailable(&r.ring), 2048);
    EXPECT_EQ(PaUtil_GetRingBufferWriteAvailable(&r.ring), 0);
    EXPECT_EQ(PaUtil_WriteRingBuffer(&r.ring, data.data(), 1), 0);
}

TEST(PaUtilRingBuffer, IndicesRunModuloTwiceTheSize)
{
    Ring r(2048);
    std::vector<char> data(2048, 'a');
    std::vector<char> out(2048);
    ASSERT_EQ(PaUtil_WriteRingBuffer(&r.ring, data.data(), 2048), 2048);
    ASSERT_EQ(PaUtil_ReadRingBuffer(&r.ring, out.data(), 2048), 2048);
    // Counting modulo twice the size tells full from empty. After this first write the indices
    // were 2048 and 0; modulo 2048 both would read 0, just as in an empty ring.
    EXPECT_EQ(r.ring.writeIndex.load(), 2048);
    EXPECT_EQ(r.ring.readIndex.load(), 2048);
    EXPECT_EQ(PaUtil_GetRingBufferReadAvailable(&r.ring), 0);
    ASSERT_EQ(PaUtil_WriteRingBuffer(&r.ring, data.data(), 10), 10);
    EXPECT_EQ(PaUtil_GetRingBufferReadAvailable(&r.ring), 10);
    // Past 2 x size the indices come back round to the start.
    ASSERT_EQ(PaUtil_ReadRingBuffer(&r.ring, out.data(), 10), 10);
    ASSERT_EQ(PaUtil_WriteRingBuffer(&r.ring, data.data(), 2048), 2048);
    // 2048 + 10 + 2048 = 4106, which is 10 modulo 4096.
    EXPECT_EQ(r.ring.writeIndex.load(), 10);
    EXPECT_EQ(PaUtil_GetRingBufferReadAvailable(&r.ring), 2048);
    PaUtil_FlushRingBuffer(&r.ring);
    EXPECT_EQ(r.ring.writeIndex.load(), 0);
    EXPECT_EQ(r.ring.readIndex.load(), 0);
    EXPECT_EQ(PaUtil_GetRingBufferReadAvailable(&r.ring), 0);
}

TEST(PaUtilRingBuffer, ASpanOverTheEndIsTwoRegions)
{
    Ring r(16);
    char bytes[16] = {};
    // Moves both indices to 12, leaving the ring empty with four bytes before the end of its
    // storage, so the ten bytes below split into 4 and 6.
    ASSERT_EQ(PaUtil_WriteRingBuffer(&r.ring, bytes, 12), 12);
    ASSERT_EQ(PaUtil_ReadRingBuffer(&r.ring, bytes, 12), 12);
    void* d1;
    void* d2;
    int64_t s1;
    int64_t s2;
    EXPECT_EQ(PaUtil_GetRingBufferWriteRegions(&r.ring, 10, &d1, &s1, &d2, &s2), 10);
    EXPECT_EQ(d1, r.storage.data() + 12);
    EXPECT_EQ(s1, 4);
    EXPECT_EQ(d2, r.storage.data());
    EXPECT_EQ(s2, 6);
    // Asking for regions reserves nothing; the bytes count as written only once the index is
    // advanced. It returns the new index, 12 + 10 = 22, still below the wrap at 32.
    EXPECT_EQ(PaUtil_AdvanceRingBufferWriteIndex(&r.ring, 10), 22);
    // A request for 100 is cut to the 10 bytes available.
    EXPECT_EQ(PaUtil_GetRingBufferReadRegions(&r.ring, 100, &d1, &s1, &d2, &s2), 10);
    EXPECT_EQ(s1, 4);
    EXPECT_EQ(s2, 6);
    EXPECT_EQ(PaUtil_GetRingBufferWriteRegions(&r.ring, -5, &d1, &s1, &d2, &s2), 0);
}

TEST(PaUtilRingBuffer, BytesComeOutInOrderAcrossManyWraps)
{
    Ring r(64);
    uint8_t next = 0;
    uint8_t expected = 0;
    // Reads use the same sizes three places further on, so writes and reads rarely match and the
    // ring passes through many fill levels and offsets. The largest, 64, is both the capacity and
    // the size of the local arrays.
    const int chunks[] = {1, 7, 13, 64, 3, 50, 29};
    for (int round = 0; round < 200; ++round) {
        uint8_t in[64];
        const int n = chunks[round % 7];
        for (int i = 0; i < n; ++i) in[i] = static_cast<uint8_t>(next + i);
        const int64_t written = PaUtil_WriteRingBuffer(&r.ring, in, n);
        // Advances by what was accepted, so the next round starts with the first byte that did not
        // fit. Both counters wrap at 256 alike.
        next = static_cast<uint8_t>(next + written);
        uint8_t out[64];
        const int64_t read = PaUtil_ReadRingBuffer(&r.ring, out, chunks[(round + 3) % 7]);
        for (int64_t i = 0; i < read; ++i) ASSERT_EQ(out[i], expected++) << "round " << round;
    }
}

TEST(PaUtilRingBuffer, OneWriterAndOneReaderThreadNeedNoLock)
{
    Ring r(256);
    constexpr uint32_t kTotal = 200000;
    std::thread writer([&] {
        uint32_t next = 0;
        while (next < kTotal) {
            uint32_t block[16];
            uint32_t n = 0;
            while (n < 16 && next + n < kTotal) {
                block[n] = next + n;
                ++n;
            }
            // Whole values only, so the reader never sees half of one.
            const int64_t room = PaUtil_GetRingBufferWriteAvailable(&r.ring) / 4;
            // The room cannot shrink between the check and this write, since only the reader
            // changes it and reading frees space.
            const int64_t written = PaUtil_WriteRingBuffer(&r.ring, block, (room < n ? room : n) * 4);
            next += static_cast<uint32_t>(written / 4);
            if (written == 0) std::this_thread::yield();
        }
    });
    uint32_t expected = 0;
    bool inOrder = true;
    while (expected < kTotal) {
        uint32_t block[24];
        // Rounds down to whole four-byte values, for instance 10 to 8. The limit of 96 below is
        // the size of `block`.
        const int64_t available = PaUtil_GetRingBufferReadAvailable(&r.ring) / 4 * 4;
        const int64_t read = PaUtil_ReadRingBuffer(&r.ring, block, available < 96 ? available : 96);
        for (int64_t i = 0; i < read / 4; ++i) inOrder = inOrder && block[i] == expected++;
        if (read == 0) std::this_thread::yield();
    }
    // Joined before `r` goes out of scope, because the writer uses it by reference.
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(PaUtil_GetRingBufferReadAvailable(&r.ring), 0);
}
