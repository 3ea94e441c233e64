// The IAX2 voice stream's threads against each other in real time: a stream
// started and stopped 200 times while voice flows to it through the core, a
// device reads and writes it, and another thread attaches and detaches a
// recorder in every mode. Run under AddressSanitizer here and under
// ThreadSanitizer in a build of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "codecs/codec_ulaw.h"
#include "source/iax/iax_voice_support.h"

namespace {

using namespace iaxvoice;
using namespace std::chrono_literals;

class IaxVoiceStress : public iaxtest::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        iax_core_set_clock(nullptr);
    }
};

TEST_F(IaxVoiceStress, StartAndStopTwoHundredTimesWhileVoiceFlowsAndARecorderComesAndGoes)
{
    constexpr int kCycles = 200;
    LinkedSessions link = LinkSessions(port);
    CodecUlaw senderCodec, receiverCodec;
    IaxMediaStreamSource sender(2, &senderCodec, link.a);
    IaxMediaStreamSource receiver(2, &receiverCodec, link.b);
    ASSERT_EQ(sender.Open(), 0);
    ASSERT_EQ(receiver.Open(), 0);
    ASSERT_EQ(sender.Start(), 0);
    VoiceRouter router({{link.a, &sender}, {link.b, &receiver}});
    router.Start();

    std::atomic<bool> running{true};
    std::atomic<uint64_t> playedBlocks{0};
    // The device: every 20 ms a captured block into both streams and a block out of each.
    std::thread device([&] {
        const std::vector<int16_t> tone = Tone(kFrameSamples * 50, 1000.0);
        std::vector<int16_t> block(kFrameSamples);
        for (size_t frame = 0; running; frame = (frame + 1) % 50) {
            sender.Write(AsBytes(&tone[frame * kFrameSamples]), kFrameBytes);
            receiver.Write(AsBytes(&tone[frame * kFrameSamples]), kFrameBytes);
            for (IaxMediaStreamSource* s : {&sender, &receiver}) {
                uint32_t length = kFrameBytes;
                if (s->Read(reinterpret_cast<uint8_t*>(block.data()), &length) == 0 && length > 0 && s == &receiver)
                    ++playedBlocks;
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    RecordingSink sink;
    std::atomic<int> attachments{0};
    std::thread recorder([&] {
        for (int mode = 0; running; mode = (mode + 1) % 3) {
            receiver.AttachRecorder(&sink, mode);
            ++attachments;
            std::this_thread::sleep_for(3ms);
            receiver.DetachRecorder();
            std::this_thread::sleep_for(1ms);
        }
    });

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_EQ(receiver.Start(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + cycle % 7));
        ASSERT_EQ(receiver.Stop(), 0);
        EXPECT_FALSE(receiver.IsRunning());
    }
    // One long run at the end, so that voice certainly reached the playout and the recording.
    ASSERT_EQ(receiver.Start(), 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((playedBlocks < 10 || sink.Samples().empty()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);

    running = false;
    device.join();
    recorder.join();
    router.Stop();
    receiver.Stop();
    sender.Stop();
    EXPECT_EQ(receiver.Close(), 0);
    EXPECT_EQ(sender.Close(), 0);
    EXPECT_GE(playedBlocks, 10u);
    EXPECT_FALSE(sink.Samples().empty());
    EXPECT_GT(attachments, 10);
    EXPECT_GT(router.Routed(), 0u);
}

}  // namespace
