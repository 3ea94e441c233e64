// The video stream on 127.0.0.1: two streams sending each other pictures,
// the format event, what Open and Start refuse, and pictures handed in by
// pointer through the registry of live streams.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/appl_event_queue.h"
#include "core/callback_defaults.h"
#include "rtp/rtp_session.h"
#include "source/video/video_test_pattern.h"
#include "test_ports.h"
#include "video/video_stream.h"
#include "video/video_stream_registry.h"

using VlmMedia::VideoStream;
using VlmMedia::VideoStreamRegistry;

namespace {

// Runs VideoStream over real loopback sockets, both directly and through VideoStreamRegistry.
// MakeStream builds a stream, which must be opened before it can start. Results arrive in two
// ways: decoded pictures go to OnFrame, and the format event waits in m_events until the test
// calls DispatchEvents. Both callbacks write to g_seen under its mutex. Sending and decoding
// happen apart from the test's own thread, so the tests wait on counters, with a limit on each
// wait.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint8_t kPayloadType = 115;
constexpr int kWidth = 176, kHeight = 144;

struct Seen {
    std::mutex mutex;
    int pictures = 0;
    int width = 0, height = 0;
    // Starts high so that the first measured picture can lower it; it only ever falls during a
    // test.
    double worstPsnr = 99.0;
    void* stream = nullptr;
    uint64_t call = 0;
    std::vector<std::vector<int>> formats;  // call, unused, width, height, rate x 10
};
// Global because the callbacks are plain functions that get no pointer to the running test.
Seen g_seen;
const std::vector<uint8_t> g_picture = videotest::Pattern(kWidth, kHeight, 3);

// Records the latest picture's details and counts it. Quality is measured only at the expected
// size, as g_picture can't be compared with any other.
void OnFrame(EngineHandle call, void* stream, int width, int height, const uint8_t* y, const uint8_t*, const uint8_t*,
             int yLineSize, int, int)
{
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    ++g_seen.pictures;
    g_seen.width = width;
    g_seen.height = height;
    g_seen.stream = stream;
    g_seen.call = call;
    if (width == kWidth && height == kHeight)
        g_seen.worstPsnr = std::min(g_seen.worstPsnr, videotest::LumaPsnr(g_picture, kWidth, kHeight, y, yLineSize));
}

void OnFormat(EngineHandle call, int unused, int width, int height, float rate)
{
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    // The rate is kept as a whole number of tenths, 15.0 as 150, so the list can be compared
    // exactly.
    g_seen.formats.push_back({int(call), unused, width, height, int(rate * 10)});
}

class VideoStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Width, height, stream and call keep their old values, so they mean something only once
        // pictures has risen above zero.
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        g_seen.pictures = 0;
        g_seen.worstPsnr = 99.0;
        g_seen.formats.clear();
        // Defaults go in first; filling them afterwards could replace OnFormat.
        FillDefaultCallbacks(&m_callbacks);
        m_callbacks.OnVideoFormatSelected = OnFormat;
    }

    // Returns a stream that is neither open nor running. Codec 30 is the one Open accepts in these
    // tests, and a null callback suits a stream that only sends.
    std::unique_ptr<VideoStream> MakeStream(uint64_t call, uint16_t local, uint16_t remote, int codec = 30,
                                            CallManagerVideoFrameFn callback = OnFrame)
    {
        return std::make_unique<VideoStream>(&m_events, call, local, kLoopback, remote, codec, kPayloadType,
                                             CIFResolution(kWidth, kHeight, 15.0f), 256000, callback);
    }

    CallManagerCallbacks m_callbacks{};
    // Takes the address of the table, which is declared first and so outlives the queue.
    ApplEventQueue m_events{&m_callbacks};
};

TEST_F(VideoStreamTest, OpenAndStartRefuse)
{
    const uint16_t port = static_cast<uint16_t>(FreeUdpPortBlock(2));
    auto h263 = MakeStream(1, port, port, 23);
    EXPECT_EQ(h263->Start(), -2);
    // Codec 23 is turned away at Open, and the check after it makes sure that no session stays
    // behind.
    EXPECT_EQ(h263->Open(), -2);
    EXPECT_FALSE(h263->Session().IsActive());

    auto stream = MakeStream(1, port, port);
    EXPECT_EQ(stream->Start(), -2);
    ASSERT_EQ(stream->Open(), 0);
    // Open works once and then gives -2, whereas a repeated Start simply returns 0 again.
    EXPECT_EQ(stream->Open(), -2);
    EXPECT_EQ(stream->Start(), 0);
    EXPECT_EQ(stream->Start(), 0);
    EXPECT_TRUE(stream->IsRunning());
    // The port is taken: a second stream on it cannot open.
    auto second = MakeStream(2, port, port);
    EXPECT_EQ(second->Open(), -2);
    EXPECT_FALSE(second->IsOpen());
    stream->Stop();
    EXPECT_FALSE(stream->IsRunning());
    EXPECT_FALSE(stream->Session().IsActive());
}

TEST_F(VideoStreamTest, TwoStreamsExchangePictures)
{
    const uint16_t portA = static_cast<uint16_t>(FreeUdpPortBlock(2));
    const uint16_t portB = static_cast<uint16_t>(FreeUdpPortBlock(2));
    // No callback here, so whatever reaches g_seen must come from the receiver.
    auto sender = MakeStream(7, portA, portB, 30, nullptr);
    auto receiver = MakeStream(8, portB, portA);
    ASSERT_EQ(sender->Open(), 0);
    ASSERT_EQ(receiver->Open(), 0);
    // The receiver starts first, so it's listening when the opening picture arrives; later
    // pictures may be coded as changes to earlier ones.
    ASSERT_EQ(receiver->Start(), 0);
    ASSERT_EQ(sender->Start(), 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Through the registry, the way the engine table hands pictures in.
        ASSERT_EQ(VideoStreamRegistry::SendFrame(sender.get(), g_picture.data(), g_picture.size()), 0);
        // Called before the mutex is taken: OnFormat runs from here and locks the same mutex,
        // which can't be locked twice by one thread.
        m_events.DispatchEvents();
        {
            std::lock_guard<std::mutex> lock(g_seen.mutex);
            if (g_seen.pictures >= 10)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(66));  // 15 pictures a second
    }
    // Collects a format event that was queued after the loop's last dispatch.
    m_events.DispatchEvents();
    // Declared after the streams, so it's released before they are destroyed; a receiver busy in
    // OnFrame needs the mutex to finish.
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    ASSERT_GE(g_seen.pictures, 10);
    EXPECT_EQ(g_seen.width, kWidth);
    EXPECT_EQ(g_seen.height, kHeight);
    EXPECT_EQ(g_seen.call, 8u);
    EXPECT_EQ(g_seen.stream, receiver.get());
    EXPECT_GE(g_seen.worstPsnr, 30.0);
    // One event for ten or more pictures: the format is reported once, not per picture.
    ASSERT_EQ(g_seen.formats.size(), 1u);
    EXPECT_EQ(g_seen.formats[0], (std::vector<int>{8, 0, kWidth, kHeight, 150}));
    EXPECT_GE(sender->PicturesSent(), 10u);
}

TEST_F(VideoStreamTest, PicturesOfTheWrongSizeOrForAStoppedStream)
{
    const uint16_t port = static_cast<uint16_t>(FreeUdpPortBlock(2));
    auto stream = MakeStream(1, port, port);
    // Not open: nothing to queue into, nothing refused.
    EXPECT_EQ(stream->SendFrame(g_picture.data(), g_picture.size()), 0);
    ASSERT_EQ(stream->Open(), 0);
    // Two bytes short still returns 0, so a caller doesn't learn of a wrong size here; null data
    // or a zero length gives -1.
    EXPECT_EQ(stream->SendFrame(g_picture.data(), g_picture.size() - 2), 0);
    EXPECT_EQ(stream->SendFrame(nullptr, g_picture.size()), -1);
    EXPECT_EQ(stream->SendFrame(g_picture.data(), 0), -1);
    // The stream thread does not run: the queue keeps taking the newest pictures.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(stream->SendFrame(g_picture.data(), g_picture.size()), 0) << i;
    // Leaves the stream open but stopped for the next loop. Pictures are accepted there, and again
    // after Close, just as they were before Open.
    stream->Start();
    stream->Stop();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stream->SendFrame(g_picture.data(), g_picture.size()), 0) << i;
    stream->Close();
    EXPECT_EQ(stream->SendFrame(g_picture.data(), g_picture.size()), 0);
}

TEST_F(VideoStreamTest, RegistryKnowsOnlyLiveStreams)
{
    const uint16_t port = static_cast<uint16_t>(FreeUdpPortBlock(2));
    auto stream = MakeStream(1, port, port);
    // Kept as a number the compiler does not follow: after the reset it names
    // a stream that is gone, as a stale handle from a caller would.
    const volatile auto address = reinterpret_cast<std::uintptr_t>(stream.get());
    void* pointer = stream.get();
    EXPECT_TRUE(VideoStreamRegistry::Contains(pointer));
    int unrelated = 0;
    // The address of a live object that is no stream gets the same answer as null, -2.
    EXPECT_EQ(VideoStreamRegistry::SendFrame(&unrelated, g_picture.data(), g_picture.size()), -2);
    EXPECT_EQ(VideoStreamRegistry::SendFrame(nullptr, g_picture.data(), g_picture.size()), -2);
    // The destructor has to take the stream off the registry, or the old address would still pass
    // as live.
    stream.reset();
    pointer = reinterpret_cast<void*>(address);
    EXPECT_FALSE(VideoStreamRegistry::Contains(pointer));
    EXPECT_EQ(VideoStreamRegistry::SendFrame(pointer, g_picture.data(), g_picture.size()), -2);
}

TEST_F(VideoStreamTest, OnlyTheStreamsPayloadTypeIsDecoded)
{
    const uint16_t portA = static_cast<uint16_t>(FreeUdpPortBlock(2));
    const uint16_t portB = static_cast<uint16_t>(FreeUdpPortBlock(2));
    // A sender of another payload type: its pictures are read and dropped.
    auto other = std::make_unique<VideoStream>(&m_events, 7, portA, kLoopback, portB, 30, 96,
                                               CIFResolution(kWidth, kHeight, 15.0f), 256000, nullptr);
    auto receiver = MakeStream(8, portB, portA);
    ASSERT_EQ(other->Open(), 0);
    ASSERT_EQ(receiver->Open(), 0);
    // Listening before the other side sends, so that its datagrams are counted from the start.
    receiver->Start();
    other->Start();
    // SendFrame only queues, so the loop watches PicturesSent, and gives up after 30 tries.
    for (int i = 0; i < 30 && other->PicturesSent() < 10; ++i) {
        other->SendFrame(g_picture.data(), g_picture.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_GE(other->PicturesSent(), 10u);
    // Every datagram sent was read before the receiver stops.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A count of zero decoded pictures would also hold if nothing had arrived, so the receiver
    // must first catch up with the packets sent. The deadline ends the wait if a datagram is lost.
    while (receiver->Session().GetRtpReceived() < other->Session().GetPacketsSent() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stopped before the counts are read, so they can't change between the two checks.
    receiver->Stop();
    EXPECT_EQ(receiver->PicturesDecoded(), 0u);
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    EXPECT_EQ(g_seen.pictures, 0);
}

}  // namespace
