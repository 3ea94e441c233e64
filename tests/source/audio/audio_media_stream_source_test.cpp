// The local sound-device stream: rings between device and application,
// registration with the driver, and the compensated playout read.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_device_driver.h"
#include "audio/audio_media_stream_source.h"
#include "source/audio/audio_test_helpers.h"

namespace {

using namespace audio_test;
using VlmMedia::AudioDeviceDriver;
using VlmMedia::AudioMediaStreamSource;
using VlmMedia::MediaStreamSource;

// Drives one sound-device stream from both ends: the application side through Read and Write, the
// device side through PutCaptureData and GetPlayoutData. A stream must be opened and then started
// before data passes, and starting enters it in the driver's tables by direction. Where exact
// samples matter, the test removes the started stream from its table and takes the device's place,
// so the driver's own clock cannot add or drain data. Lengths are in bytes, so 320 is a block of
// 160 samples, or 20 ms at 8 kHz.
const uint8_t* Bytes(const std::vector<int16_t>& samples)
{
    return reinterpret_cast<const uint8_t*>(samples.data());
}

class AudioMediaStreamSourceTest : public ::testing::Test {
protected:
    // Without devices the driver falls back on its virtual clock, so no sound card is needed. The
    // mixer test replaces this configuration before it initializes the driver.
    void SetUp() override { UseAlsaConfigs({"no_devices.conf"}); }
    void TearDown() override { AudioDeviceDriver::Terminate(); }

    AlsaConfigGuard alsaConfig;
};

TEST_F(AudioMediaStreamSourceTest, StartRegistersByDirectionOnlyOnceOpened)
{
    ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
    // The expected number of entries in each table after Start; a stream for both directions is
    // entered in both.
    struct Case {
        uint32_t direction;
        int capture, playback;
    } cases[] = {{MediaStreamSource::kCapture, 1, 0}, {MediaStreamSource::kPlayback, 0, 1}, {MediaStreamSource::kBoth, 1, 1}};
    for (const Case& c : cases) {
        AudioMediaStreamSource source(c.direction, 8000, 2048);
        // Starting too early reports success but changes nothing, so callers have to open first
        // and can check IsStarted.
        EXPECT_EQ(source.Start(), 0) << "not opened: nothing to do";
        EXPECT_FALSE(source.IsStarted());
        EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kCaptureTable), 0);
        EXPECT_EQ(source.Close(), -2);
        ASSERT_EQ(source.Open(), 0);
        EXPECT_EQ(source.Open(), -2);
        ASSERT_EQ(source.Start(), 0);
        EXPECT_TRUE(source.IsStarted());
        EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kCaptureTable), c.capture) << c.direction;
        EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), c.playback) << c.direction;
        EXPECT_EQ(source.Start(), 0);
        EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kCaptureTable), c.capture) << "once only";
        // This direction comes last, and continue ends the source's scope while it is started. The
        // counts after the loop then show whether the destructor removed it from both tables.
        if (c.direction == MediaStreamSource::kBoth) {
            // Destroyed while started: it unregisters itself.
            continue;
        }
        ASSERT_EQ(source.Stop(), 0);
        EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kCaptureTable), 0);
        EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 0);
        EXPECT_EQ(source.Close(), 0);
    }
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kCaptureTable), 0);
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 0);
}

TEST_F(AudioMediaStreamSourceTest, TheVirtualDeviceFeedsBothRings)
{
    ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
    AudioMediaStreamSource source(MediaStreamSource::kBoth, 8000, 2048);
    ASSERT_EQ(source.Open(), 0);
    ASSERT_EQ(source.Start(), 0);
    // The virtual clock captures silence into the capture ring.
    std::vector<int16_t> captured(160, 1);
    // The length goes in as the capacity and comes back as the bytes read, so each poll sets it
    // again. A read that finds too little still returns 0, hence the test for 320. The buffer was
    // filled with ones, so the zeros checked below must come from the stream.
    ASSERT_TRUE(WaitFor([&] {
        uint32_t length = 320;
        return source.Read(reinterpret_cast<uint8_t*>(captured.data()), &length) == 0 && length == 320;
    }));
    for (int16_t sample : captured)
        ASSERT_EQ(sample, 0);
    ASSERT_EQ(source.Stop(), 0);
    EXPECT_EQ(source.Close(), 0);
}

TEST_F(AudioMediaStreamSourceTest, CapturedBlocksReachTheApplicationInOrder)
{
    ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
    AudioMediaStreamSource source(MediaStreamSource::kCapture, 8000, 2048);
    ASSERT_EQ(source.Open(), 0);
    std::vector<int16_t> read(160);
    uint32_t length = 320;
    EXPECT_EQ(source.Read(reinterpret_cast<uint8_t*>(read.data()), &length), -2) << "not started";
    // Started, then taken out of the table: the test stands in for the device.
    ASSERT_EQ(source.Start(), 0);
    // Removal leaves the source started, so both of its ends still work, but the virtual clock no
    // longer puts silent blocks among the tone's.
    ASSERT_EQ(AudioDeviceDriver::RemoveInputStream(source.GetId()), 0);
    MediaStreamSource& device = source;
    const std::vector<int16_t> tone = Tone(500, 8000, 320);
    ASSERT_EQ(device.PutCaptureData(Bytes(tone), 320), 0);
    ASSERT_EQ(device.PutCaptureData(Bytes(tone) + 320, 320), 0);
    std::vector<int16_t> all(320);
    length = 640;
    // One read of 640 bytes spans both captured blocks, which shows that block borders are not
    // kept in the ring.
    ASSERT_EQ(source.Read(reinterpret_cast<uint8_t*>(all.data()), &length), 0);
    EXPECT_EQ(length, 640u);
    EXPECT_EQ(all, tone);
    length = 320;
    ASSERT_EQ(source.Read(reinterpret_cast<uint8_t*>(read.data()), &length), 0);
    // An empty ring is a success with length 0, not an error.
    EXPECT_EQ(length, 0u) << "nothing more captured";
    EXPECT_EQ(device.PutCaptureData(nullptr, 320), -2);
    EXPECT_EQ(source.Read(nullptr, &length), -2);
    EXPECT_EQ(source.Write(Bytes(tone), 320), -2) << "a capture source plays nothing";
    // The last good read left 0 here. A usable length makes the direction the reason for the
    // refusal.
    length = 320;
    EXPECT_EQ(device.GetPlayoutData(reinterpret_cast<uint8_t*>(read.data()), &length), -2);
}

TEST_F(AudioMediaStreamSourceTest, PlayoutReadsFillShortBlocksAndPassFullOnes)
{
    ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
    AudioMediaStreamSource source(MediaStreamSource::kPlayback, 8000, 4096);
    ASSERT_EQ(source.Open(), 0);
    // Registered, but pulled here only: the test stands in for the device.
    ASSERT_EQ(source.Start(), 0);
    ASSERT_EQ(AudioDeviceDriver::RemoveOutputStream(source.GetId()), 0);
    MediaStreamSource& device = source;

    // At 400 Hz and 8 kHz one period is 20 samples. The 310 samples are written as a full block of
    // 160 and a short one of 150.
    const std::vector<int16_t> tone = Tone(400, 8000, 160 + 150);
    ASSERT_EQ(source.Write(Bytes(tone), 160 * 2), 0);
    std::vector<int16_t> block(160, 0);
    uint32_t length = 320;
    ASSERT_EQ(device.GetPlayoutData(reinterpret_cast<uint8_t*>(block.data()), &length), 0);
    EXPECT_EQ(length, 320u);
    EXPECT_EQ(block, std::vector<int16_t>(tone.begin(), tone.begin() + 160)) << "a full block passes unchanged";

    // Ten samples short: a periodic signal is lengthened to the full block.
    ASSERT_EQ(source.Write(Bytes(tone) + 320, 150 * 2), 0);
    // Clearing the block makes samples that the read does not fill show up as zeros.
    std::fill(block.begin(), block.end(), int16_t{0});
    ASSERT_EQ(device.GetPlayoutData(reinterpret_cast<uint8_t*>(block.data()), &length), 0);
    // The first 144 of the 150 real samples must arrive untouched; the fill may alter the signal
    // only near its end.
    EXPECT_EQ(std::vector<int16_t>(block.begin(), block.begin() + 144),
              std::vector<int16_t>(tone.begin() + 160, tone.begin() + 304));
    int silentTail = 0;
    // This tone crosses zero every 10 samples, so even a perfectly filled gap can hold a true
    // zero. The limit below therefore allows up to two.
    for (size_t i = 150; i < 160; ++i)
        silentTail += block[i] == 0;
    EXPECT_LT(silentTail, 3) << "the gap was filled";

    // Far too little: the block is played as it is, the rest silent.
    AudioMediaStreamSource late(MediaStreamSource::kPlayback, 8000, 4096);
    ASSERT_EQ(late.Open(), 0);
    ASSERT_EQ(late.Start(), 0);
    ASSERT_EQ(AudioDeviceDriver::RemoveOutputStream(late.GetId()), 0);
    ASSERT_EQ(late.Write(Bytes(tone), 20 * 2), 0);
    // The buffer starts as zeros, so a non-zero sample after the first 20 could only have been
    // added by the read.
    std::vector<int16_t> sparse(160, 0);
    MediaStreamSource& lateDevice = late;
    ASSERT_EQ(lateDevice.GetPlayoutData(reinterpret_cast<uint8_t*>(sparse.data()), &length), 0);
    EXPECT_EQ(std::vector<int16_t>(sparse.begin(), sparse.begin() + 20), std::vector<int16_t>(tone.begin(), tone.begin() + 20));
    EXPECT_EQ(std::vector<int16_t>(sparse.begin() + 20, sparse.end()), std::vector<int16_t>(140, 0));

    EXPECT_EQ(device.GetPlayoutData(nullptr, &length), -2);
    length = 0;
    EXPECT_EQ(device.GetPlayoutData(reinterpret_cast<uint8_t*>(block.data()), &length), -2);
    EXPECT_EQ(device.PutCaptureData(Bytes(tone), 320), -2) << "a playback source takes no capture";
    // A separate variable is used because length is 0 by now.
    uint32_t readLength = 320;
    EXPECT_EQ(source.Read(reinterpret_cast<uint8_t*>(block.data()), &readLength), -2) << "it captures nothing";
    source.Stop();
    EXPECT_EQ(source.Write(Bytes(tone), 320), -2) << "stopped";
}

TEST_F(AudioMediaStreamSourceTest, MixerEntriesGoToTheDriver)
{
    // The factory keeps its own reference to this state, so the mixers it makes share one set of
    // values.
    auto state = std::make_shared<FakeMixerState>();
    AudioDeviceDriver::SetMixerFactory([state](int) { return std::make_unique<FakeMixer>(state); });
    // Mixers open along with device streams, so this test needs devices, and the choice must be
    // made before Initialize.
    UseAlsaConfigs({"file_devices.conf"});
    ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
    ASSERT_EQ(AudioDeviceDriver::Start(), 0);  // the device streams and their mixers open
    // The source is neither opened nor started, yet the calls below work: they act on the driver's
    // mixers, not on this stream.
    AudioMediaStreamSource source(MediaStreamSource::kBoth, 8000, 2048);
    EXPECT_EQ(source.SetOutputVolume(0.25), 0);
    EXPECT_DOUBLE_EQ(source.GetOutputVolume(), 0.25);
    EXPECT_EQ(source.SetInputVolume(0.75), 0);
    EXPECT_DOUBLE_EQ(source.GetInputVolume(), 0.75);
    EXPECT_EQ(source.SetBoost(true), -2);
    // The level meter's tests find the boost off after the streams open, so 1 shows that the call
    // took effect despite its -2.
    EXPECT_EQ(source.GetBoost(), 1);
    EXPECT_EQ(source.InputDeviceChanged(), 0);
    EXPECT_EQ(source.OutputDeviceChanged(), 0);
    AudioDeviceDriver::Terminate();
    // This fixture's TearDown only terminates the driver, so the factory has to be removed here or
    // later tests would inherit it.
    AudioDeviceDriver::SetMixerFactory(nullptr);
}

}  // namespace
