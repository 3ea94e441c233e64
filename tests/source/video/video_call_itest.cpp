// Video calls engine to engine on 127.0.0.1: H.263-1998 pictures with RFC
// 4629 headers as tshark reads them, pictures at the far end's frame
// callback, the format event, and the streams' ends.
#include <gtest/gtest.h>

#include <map>

#include "source/video/video_call_fixture.h"

using namespace std::chrono_literals;
using namespace videotest;

namespace {

class VideoCall : public VideoCallFixture {};

TEST_F(VideoCall, QcifPicturesReachTheFarEndAsRfc4629Payloads)
{
    TsharkCapture capture(dir.File("video.pcap"));
    const std::string filter = "udp portrange " + std::to_string(callerBase) + "-" + std::to_string(callerBase + 15) +
                               " or udp portrange " + std::to_string(calleeBase) + "-" +
                               std::to_string(calleeBase + 15);
    ASSERT_TRUE(capture.Start(filter));
    const auto handles = Connect(true);
    const uint64_t call = handles.first, answered = handles.second;
    ASSERT_NE(answered, 0u);
    ASSERT_TRUE(WaitAll(kVideoStarted, 2));
    const std::vector<RecordedEvent> started = Of(kVideoStarted, call);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].args[2], "30");
    void* stream = Pointer(started[0]);
    const uint16_t videoPort = WithCall(call, [](SipCall* c) { return c->GetVideoPort(); });
    ASSERT_NE(videoPort, 0);

    Feed(stream, 150, [&] { return PicturesOf(answered) >= 20; });
    EXPECT_GE(PicturesOf(answered), 20);
    {
        std::lock_guard<std::mutex> lock(g_received.mutex);
        EXPECT_GE(g_received.worstPsnr[answered], 30.0);
        EXPECT_EQ(g_received.sizes[answered], std::make_pair(kWidth, kHeight));
        EXPECT_EQ(g_received.pictures[call], 0) << "Bob sent no pictures";
    }
    const std::vector<RecordedEvent> formats = Of(kVideoFormat, answered);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].args, (std::vector<std::string>{std::to_string(answered), "0", "176", "144", "15"}));
    EXPECT_TRUE(Of(kVideoFormat, call).empty());

    EXPECT_EQ(manager->CallHangup(call), 0);
    ASSERT_TRUE(WaitAll(kVideoStopped, 2));
    EXPECT_EQ(Pointer(Of(kVideoStopped, call).at(0)), stream);
    // The stopped stream takes no more pictures; a made-up one is unknown.
    int unrelated = 0;
    EXPECT_EQ(api::SendVideoFrame(&unrelated, g_picture.data(), static_cast<int>(g_picture.size())), -2);
    capture.Stop();

    // Our bytes as RTP: the wake-up byte first, then payloads of at most 1350 bytes.
    const std::string port = std::to_string(videoPort);
    const std::vector<std::string> rtp =
        capture.Decode({"-Y", "udp.srcport==" + port + " && !rtcp", "-d", "udp.port==" + port + ",rtp", "-T",
                        "fields", "-e", "rtp.p_type", "-e", "rtp.marker", "-e", "rtp.timestamp", "-e", "udp.length",
                        "-e", "rtp.payload"});
    ASSERT_GT(rtp.size(), 20u);
    const auto first = TsharkCapture::Fields(rtp[0]);
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first[0], "115");
    EXPECT_EQ(first[1], "1");
    EXPECT_EQ(first[4], "01");
    // Per picture: one timestamp, 3000 after the previous picture's, M on its last packet.
    long lastTimestamp = -1;
    int pictures = 0;
    bool pictureOpen = false;
    for (size_t i = 1; i < rtp.size(); ++i) {
        const auto f = TsharkCapture::Fields(rtp[i]);
        ASSERT_GE(f.size(), 4u) << rtp[i];
        EXPECT_EQ(f[0], "115");
        EXPECT_LE(std::stoi(f[3]) - 8 - 12, 1350) << rtp[i];
        const long timestamp = std::stol(f[2]);
        if (!pictureOpen) {
            if (lastTimestamp >= 0)
                EXPECT_EQ((timestamp - lastTimestamp + (1L << 32)) % (1L << 32), 3000) << rtp[i];
            lastTimestamp = timestamp;
            pictureOpen = true;
        } else {
            EXPECT_EQ(timestamp, lastTimestamp) << rtp[i];
        }
        if (f[1] == "1") {
            pictureOpen = false;
            ++pictures;
        }
    }
    EXPECT_GE(pictures, 20);

    // The same packets as tshark's H.263-1998 reader sees them: P on each
    // picture's first payload only, no VRC, no extra picture header.
    const std::vector<std::string> h263 =
        capture.Decode({"-Y", "udp.srcport==" + port + " && h263p", "-d", "udp.port==" + port + ",rtp", "-d",
                        "rtp.pt==115,h263p", "-T", "fields", "-e", "rtp.marker", "-e", "h263p.p", "-e", "h263p.v",
                        "-e", "h263p.plen"});
    // The wake-up byte is no picture: tshark's reader starts after it.
    ASSERT_EQ(h263.size(), rtp.size());
    bool expectStart = true;
    for (size_t i = 1; i < h263.size(); ++i) {
        const std::string& line = h263[i];
        const auto f = TsharkCapture::Fields(line);
        ASSERT_EQ(f.size(), 4u) << line;
        EXPECT_EQ(f[1] == "1" || f[1] == "True", expectStart) << line;
        EXPECT_TRUE(f[2] == "0" || f[2] == "False") << line;
        EXPECT_EQ(f[3], "0") << line;
        expectStart = f[0] == "1";
    }
}

}  // namespace
