// The defaults every media stream source inherits.
#include <gtest/gtest.h>

#include "audio/media_stream_source.h"

namespace {

using VlmMedia::MediaStreamSource;

// Makes the base class's defaults testable. Only Stop is overridden: it counts the calls and then
// passes them on, since the base version is what clears the started state.
class PlainSource : public MediaStreamSource {
public:
    PlainSource(uint16_t rate, uint8_t size = 2) : MediaStreamSource(kBoth, rate, size) {}
    int stops = 0;
    int Stop() override
    {
        ++stops;
        return MediaStreamSource::Stop();
    }
};

TEST(MediaStreamSource, DefaultsDoNothingAndSucceed)
{
    PlainSource source(8000);
    // Distinct nonzero bytes, so a default that cleared or filled the buffer would be noticed.
    uint8_t buffer[4] = {1, 2, 3, 4};
    uint32_t length = sizeof buffer;
    EXPECT_EQ(source.Open(), 0);
    EXPECT_EQ(source.Read(buffer, &length), 0);
    EXPECT_EQ(source.Write(buffer, length), 0);
    EXPECT_EQ(source.GetPlayoutData(buffer, &length), 0);
    EXPECT_EQ(source.PutCaptureData(buffer, length), 0);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(source.GetSampleRate(), 8000);
    EXPECT_EQ(source.GetSampleSize(), 2);
    EXPECT_EQ(source.GetDirection(), MediaStreamSource::kBoth);
}

TEST(MediaStreamSource, StartStopCloseAndMute)
{
    PlainSource source(8000);
    EXPECT_FALSE(source.IsStarted());
    EXPECT_EQ(source.Start(), 0);
    EXPECT_TRUE(source.IsStarted());
    // Close reaches the override through the virtual Stop, which is how the counter sees it.
    EXPECT_EQ(source.Close(), 0);
    EXPECT_FALSE(source.IsStarted());
    EXPECT_EQ(source.stops, 1) << "Close stops a started source";
    EXPECT_EQ(source.Close(), 0);
    EXPECT_EQ(source.stops, 1) << "and leaves a stopped one alone";

    EXPECT_FALSE(source.IsMuted());
    source.Mute();
    EXPECT_TRUE(source.IsMuted());
    source.Unmute();
    EXPECT_FALSE(source.IsMuted());
}

TEST(MediaStreamSource, IdsAreFreshPerSourceAndPerCopy)
{
    PlainSource first(8000);
    PlainSource second(8000);
    EXPECT_NE(first.GetId(), second.GetId());
    // Started before the copy is made, so that the copy has a state to take over that differs from
    // a new source's.
    first.Start();
    PlainSource copy(first);
    EXPECT_NE(copy.GetId(), first.GetId());
    EXPECT_NE(copy.GetId(), second.GetId());
    EXPECT_TRUE(copy.IsStarted()) << "a copy keeps every other field";
    EXPECT_EQ(copy.GetSampleRate(), 8000);
}

TEST(MediaStreamSource, MillisecondsAndBytes)
{
    // The rate is first cut to whole samples per millisecond: 11025 gives 11, and 11 x 10 ms x 2
    // bytes is 220.
    struct Case {
        const char* name;
        uint16_t rate;
        uint8_t size;
        uint16_t ms;
        uint16_t bytes;
    } cases[] = {
        {"20 ms at 8 kHz", 8000, 2, 20, 320},
        {"20 ms at 16 kHz", 16000, 2, 20, 640},
        {"rate not a multiple of 1000 counts whole samples per ms", 11025, 2, 10, 220},
        {"one-byte samples", 8000, 1, 30, 240},
    };
    for (const Case& c : cases) {
        PlainSource source(c.rate, c.size);
        EXPECT_EQ(source.MsToBytes(c.ms), c.bytes) << c.name;
    }

    PlainSource source(8000);
    // Starts at 99, so the 0 expected next must have been written by the call.
    uint32_t remainder = 99;
    EXPECT_EQ(source.BytesToMs(320, &remainder), 20);
    EXPECT_EQ(remainder, 0u);
    // One second is 8000 x 2 = 16000 bytes, and 330 x 1000 / 16000 is 20. The remainder is in
    // thousandths of a byte, not in bytes: 10000 stands for the 10 bytes left over.
    EXPECT_EQ(source.BytesToMs(330, &remainder), 20);
    EXPECT_EQ(remainder, 10000u) << "330 x 1000 mod 16000";
    // The remainder may be left out, and less than a millisecond rounds down to 0.
    EXPECT_EQ(source.BytesToMs(10), 0);

    PlainSource silent(0);
    EXPECT_EQ(silent.BytesToMs(320, &remainder), 0) << "no rate, no division by zero";
}

}  // namespace
