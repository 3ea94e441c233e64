// Rate adaptation of one registered stream between its source and the mix.
#include <gtest/gtest.h>

#include <vector>

#include "audio/media_stream_container.h"
#include "source/audio/audio_test_helpers.h"

namespace {

using audio_test::CaptureSink;
using audio_test::ToneSource;
using VlmMedia::MediaStreamContainer;

// Adds up the milliseconds the container reports through OnPlayedOut, so a test can check the
// total over several blocks.
class PlayedOut : public ToneSource {
public:
    using ToneSource::ToneSource;
    void OnPlayedOut(uint32_t milliseconds) override { played += milliseconds; }
    uint32_t played = 0;
};

TEST(MediaStreamContainer, RatesRatiosAndSampleCounts)
{
    // The ratio is the higher rate divided by the lower in whole numbers, and 0 for equal rates:
    // 11025 / 8000 gives 1 and 44100 / 8000 gives 5. A slower source is asked for frames / ratio
    // samples, so 882 / 5 gives 176, and a faster one for frames x ratio. SetRate returns 0 only
    // in the rows that get a converter; -2 there means none is in use, not that the stream is
    // unusable.
    struct Case {
        const char* name;
        uint16_t sourceRate;
        uint32_t mixingRate;
        int setRate;
        uint64_t ratio;
        bool converting;
        uint32_t frames;
        uint32_t sourceSamples;
    } cases[] = {
        {"equal rates pass straight through", 8000, 8000, -2, 0, false, 160, 160},
        {"8 kHz source in a 16 kHz mix", 8000, 16000, 0, 2, true, 320, 160},
        {"8 kHz source in a 32 kHz mix", 8000, 32000, 0, 4, true, 640, 160},
        {"16 kHz source in an 8 kHz mix asks for twice the frames", 16000, 8000, 0, 2, true, 160, 320},
        {"11025 Hz in an 8 kHz mix: ratio 1, counts unchanged", 11025, 8000, -2, 1, false, 160, 160},
        {"8 kHz in a 44.1 kHz mix: ratio 5, no converter", 8000, 44100, -2, 5, false, 882, 176},
    };
    for (const Case& c : cases) {
        ToneSource source(0, c.sourceRate, 1000);
        MediaStreamContainer container(&source, c.mixingRate);
        EXPECT_EQ(container.SetRate(c.mixingRate), c.setRate) << c.name;
        EXPECT_EQ(container.Ratio(), c.ratio) << c.name;
        EXPECT_EQ(container.IsConverting(), c.converting) << c.name;
        // While converting, the container presents itself at the mixing rate; otherwise it keeps
        // the rate of its source.
        EXPECT_EQ(container.Rate(), c.converting ? c.mixingRate : c.sourceRate) << c.name;
        EXPECT_EQ(container.SourceSamples(c.frames), c.sourceSamples) << c.name;

        std::vector<int16_t> block(c.frames, 77);
        EXPECT_EQ(container.Playout(block.data(), c.frames), 0) << c.name;
        // The source must be asked for samples at its own rate and not for the mix's frame count,
        // or it would run through its audio too fast or too slowly.
        EXPECT_EQ(source.requested, c.sourceSamples) << c.name;

        // Capture runs the other way, from the mix to the stream, yet must arrive at the same
        // sample count as playout.
        CaptureSink sink(c.sourceRate, 100000);
        MediaStreamContainer captureContainer(&sink, c.mixingRate);
        std::vector<int16_t> captured(c.frames, 5);
        EXPECT_EQ(captureContainer.Capture(captured.data(), c.frames), 0) << c.name;
        EXPECT_EQ(sink.lastBlock, c.sourceSamples) << c.name;
    }
}

TEST(MediaStreamContainer, EqualRatesHandTheSamplesOverUnchanged)
{
    ToneSource source(0, 8000, 1234);
    MediaStreamContainer container(&source, 8000);
    // Starts at zero, so each 1234 found below must have come from the source.
    std::vector<int16_t> block(160, 0);
    ASSERT_EQ(container.Playout(block.data(), 160), 0);
    for (int16_t sample : block)
        ASSERT_EQ(sample, 1234);

    CaptureSink sink(8000);
    MediaStreamContainer capture(&sink, 8000);
    std::vector<int16_t> in = audio_test::Tone(500, 8000, 160);
    ASSERT_EQ(capture.Capture(in.data(), 160), 0);
    EXPECT_EQ(sink.Samples(), in);
}

TEST(MediaStreamContainer, UnconvertedPairsFillOnlyTheStartOfTheBlock)
{
    ToneSource source(0, 8000, 1000);
    MediaStreamContainer container(&source, 44100);
    // Filled with 9 so that silence written by the container can be told from samples it left
    // untouched. 882 / 5 gives 176 source samples, the last of them at index 175.
    std::vector<int16_t> block(882, 9);
    ASSERT_EQ(container.Playout(block.data(), 882), 0);
    EXPECT_EQ(block[175], 1000);
    EXPECT_EQ(block[176], 0) << "the rest of the block is silence";
    EXPECT_EQ(block[881], 0);
}

TEST(MediaStreamContainer, RefusalsAndEndsOfPlayout)
{
    MediaStreamContainer empty(nullptr, 8000);
    EXPECT_EQ(empty.SetRate(8000), -2);
    // Nonzero beforehand, so the zero checked below shows that a refused playout still clears the
    // block.
    std::vector<int16_t> block(160, 5);
    EXPECT_EQ(empty.Playout(block.data(), 160), -2);
    EXPECT_EQ(block[0], 0) << "a container without a source leaves the block silent";
    EXPECT_EQ(empty.Capture(block.data(), 160), -2);
    EXPECT_EQ(empty.Playout(nullptr, 160), -2);

    // With an 8 kHz source, 8000 takes the straight path and 16000 the converting one; both must
    // pass on the end of the source.
    for (uint32_t mixing : {8000u, 16000u}) {
        ToneSource source(0, 8000, 1000);
        // The source delivers one block and then reports its end, so the first Playout succeeds
        // and the second does not.
        source.endAfter = 1;
        MediaStreamContainer container(&source, mixing);
        // A fiftieth of a second is 20 ms: 160 frames at 8000 Hz and 320 at 16000 Hz.
        std::vector<int16_t> out(mixing / 50);
        EXPECT_EQ(container.Playout(out.data(), mixing / 50), 0);
        EXPECT_EQ(container.Playout(out.data(), mixing / 50), -2) << "a source's end reaches the driver at " << mixing;
        // The driver may mix the block even after a refusal, so it must not still hold the earlier
        // audio.
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(container.Capture(nullptr, 160), -2);
    }

    CaptureSink refusing(8000);
    refusing.refuse = true;
    // The sink's refusal has to come back through the direct path and through the converter alike.
    for (uint32_t mixing : {8000u, 16000u}) {
        MediaStreamContainer container(&refusing, mixing);
        std::vector<int16_t> in(mixing / 50, 1);
        EXPECT_EQ(container.Capture(in.data(), mixing / 50), -2) << "a refused block is not counted as taken";
    }
}

TEST(MediaStreamContainer, RetargetsWhenTheMixingRateChanges)
{
    ToneSource source(0, 8000, 1000);
    MediaStreamContainer container(&source, 8000);
    // A return of 0 means that new converters were set up. -2 covers both an unchanged rate and a
    // change to equal rates, so a caller has to ask IsConverting to tell what is in place.
    EXPECT_EQ(container.SetRateIfChanged(8000), -2);
    EXPECT_EQ(container.SetRateIfChanged(16000), 0);
    EXPECT_TRUE(container.IsConverting());
    EXPECT_EQ(container.SetRateIfChanged(16000), -2);
    EXPECT_EQ(container.SetRateIfChanged(8000), -2) << "back to equal rates: no converters";
    EXPECT_FALSE(container.IsConverting());
    EXPECT_EQ(container.Rate(), 8000u);
}

TEST(MediaStreamContainer, ReportsTheMillisecondsPlayed)
{
    PlayedOut source(0, 8000, 1000);
    MediaStreamContainer container(&source, 16000);
    std::vector<int16_t> block(320);
    container.Playout(block.data(), 320);
    container.Playout(block.data(), 320);
    // Each block is 320 frames at the mixing rate of 16000 Hz, so 20 ms. Reckoned at the source's
    // 8000 Hz, the two blocks would wrongly add up to 80.
    EXPECT_EQ(source.played, 40u);
}

TEST(MediaStreamContainer, RateCodes)
{
    EXPECT_EQ(MediaStreamContainer::RateCode(32000), 0);
    EXPECT_EQ(MediaStreamContainer::RateCode(16000), 1);
    EXPECT_EQ(MediaStreamContainer::RateCode(8000), 2);
    EXPECT_EQ(MediaStreamContainer::RateCode(44100), 3);
}

}  // namespace
