// The locked sample ring: counts in and out, refused arguments and sizes, shared between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "dsp/sample_ring_buffer.h"

using VlmMedia::SampleRingBuffer;

// Read takes the wanted byte count through its pointer and puts the delivered count back there.
// The return value alone does not show a short transfer.
TEST(SampleRingBuffer, WritesWhatFitsAndReadsWhatIsThere)
{
    SampleRingBuffer ring(2048);
    ASSERT_TRUE(ring.IsValid());
    std::vector<char> data(3000, 5);
    // Still returns 0 though only 2048 of the 3000 bytes fit; the fill level shows what was kept.
    EXPECT_EQ(ring.Write(data.data(), 3000), 0);
    EXPECT_EQ(ring.GetReadAvailable(), 2048);

    std::vector<char> out(3000);
    long count = 1988;
    EXPECT_EQ(ring.Read(out.data(), &count), 0);
    EXPECT_EQ(count, 1988);
    // 2048 - 1988 leaves 60 bytes, so asking for 100 delivers 60 and still returns 0.
    count = 100;
    EXPECT_EQ(ring.Read(out.data(), &count), 0);
    EXPECT_EQ(count, 60);
    EXPECT_EQ(ring.GetReadAvailable(), 0);
}

// A round moves 200 bytes, which does not divide 512. Rounds one and two fill positions 0 to 399;
// the third needs 400 to 599, so 112 bytes go before the end and 88 at the start. The ring is
// emptied each round, so a write always fits. The counters end at 10000, within int16_t.
TEST(SampleRingBuffer, KeepsSampleOrderOverTheWrap)
{
    SampleRingBuffer ring(512);
    int16_t next = 0;
    int16_t expected = 0;
    for (int round = 0; round < 100; ++round) {
        int16_t in[100];
        for (int16_t& s : in) s = next++;
        ASSERT_EQ(ring.Write(in, sizeof in), 0);
        int16_t out[100];
        long bytes = sizeof out;
        ASSERT_EQ(ring.Read(out, &bytes), 0);
        ASSERT_EQ(bytes, static_cast<long>(sizeof out));
        for (int16_t s : out) ASSERT_EQ(s, expected++);
    }
}

TEST(SampleRingBuffer, RefusesBadArgumentsAndSizes)
{
    SampleRingBuffer ring(1024);
    char buffer[16] = {};
    long count = 16;
    EXPECT_EQ(ring.Write(nullptr, 16), -2);
    EXPECT_EQ(ring.Write(buffer, -1), -2);
    EXPECT_EQ(ring.Read(nullptr, &count), -2);
    EXPECT_EQ(ring.Read(buffer, nullptr), -2);
    count = -4;
    EXPECT_EQ(ring.Read(buffer, &count), -2);

    // The sizes accepted in these tests are powers of two; 3000 is positive but not one. A refused
    // ring can still be called: it reports size and fill level 0 and answers valid arguments with
    // -2.
    for (long size : {3000L, 0L, -1024L}) {
        SampleRingBuffer refused(size);
        EXPECT_FALSE(refused.IsValid()) << size;
        EXPECT_EQ(refused.Size(), 0) << size;
        EXPECT_EQ(refused.Write(buffer, 16), -2) << size;
        // Set again for each size, because Read may change the count.
        count = 16;
        EXPECT_EQ(refused.Read(buffer, &count), -2) << size;
        EXPECT_EQ(refused.GetReadAvailable(), 0) << size;
    }
}

TEST(SampleRingBuffer, FlushEmptiesIt)
{
    SampleRingBuffer ring(256);
    char data[300] = {};
    ring.Write(data, 100);
    ring.Flush();
    EXPECT_EQ(ring.GetReadAvailable(), 0);
    // Filling up to the full 256 shows that the flush gave back the whole capacity, including the
    // space of the 100 bytes written before.
    ring.Write(data, 300);
    EXPECT_EQ(ring.GetReadAvailable(), 256);
}

TEST(SampleRingBuffer, ManyThreadsShareOneRing)
{
    // Two writers and two readers; every sample written is read exactly once.
    SampleRingBuffer ring(1024);
    constexpr int kPerWriter = 20000;
    std::vector<std::thread> threads;
    std::atomic<long> written{0};
    std::atomic<long> read{0};
    std::atomic<int64_t> sumRead{0};
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&] {
            // No step in the loop header: i advances only after a write, so a full ring delays a
            // sample instead of dropping it. Write returns 0 even when data does not fit, hence
            // the space check first. Readers can only add free space between check and write.
            for (int i = 0; i < kPerWriter;) {
                const int16_t one = 1;
                // With two writers at most one other sample is in flight, so 4 free bytes always fit this one.
                if (1024 - ring.GetReadAvailable() >= 4) {
                    ASSERT_EQ(ring.Write(&one, 2), 0);
                    ++i;
                    ++written;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            // Ends on the total of both readers, since neither knows its own share. Both must see
            // all 40000 samples accounted for before they leave.
            while (read.load() < 2 * kPerWriter) {
                int16_t out[8];
                long bytes = sizeof out;
                ring.Read(out, &bytes);
                // Every sample is 1, so the sum must equal the count. A sample put together from
                // misplaced bytes could keep the count right but would spoil the sum.
                for (long k = 0; k < bytes / 2; ++k) sumRead += out[k];
                read += bytes / 2;
                if (bytes == 0) std::this_thread::yield();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(written.load(), 2 * kPerWriter);
    EXPECT_EQ(read.load(), 2 * kPerWriter);
    EXPECT_EQ(sumRead.load(), 2 * kPerWriter);
}
