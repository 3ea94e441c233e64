// Microphone recordings in memory: filling, the one finish event, starting over.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/record_media_stream_source.h"
#include "audio/recording_finished_event.h"

namespace {

using VlmMedia::RecordMediaStreamSource;

// Collects the ids of the finish events. The poster keeps a pointer to this object, so it must
// stay in place and outlive each recording that was given the poster.
struct Posted {
    std::vector<uint64_t> ids;
    RecordMediaStreamSource::EventPoster Poster()
    {
        return [this](vlm::IEvent* event) {
            // The poster receives ownership of the event. Taking it before the check below frees
            // it even when ASSERT_NE returns early.
            std::unique_ptr<vlm::IEvent> owned(event);
            auto* finished = dynamic_cast<vlm::CRecordingFinished*>(event);
            ASSERT_NE(finished, nullptr);
            ids.push_back(finished->RecordingId());
        };
    }
};

// Hands over a block of equal samples, so a test can tell from a stored value which block it came
// from. The length is passed in bytes.
int Put(RecordMediaStreamSource& recording, int16_t value, size_t samples)
{
    const std::vector<int16_t> block(samples, value);
    return recording.PutCaptureData(reinterpret_cast<const uint8_t*>(block.data()),
                                    static_cast<uint32_t>(samples * 2));
}

TEST(RecordMediaStreamSource, OneSecondFillsAfter8000SamplesAndReportsOnce)
{
    Posted posted;
    RecordMediaStreamSource recording(posted.Poster(), 8000);
    ASSERT_TRUE(recording.IsValid());
    EXPECT_EQ(recording.GetSampleRate(), 8000);
    EXPECT_EQ(recording.GetDirection(), RecordMediaStreamSource::kCapture);
    ASSERT_EQ(recording.Start(), 0);
    for (int i = 0; i < 49; ++i)
        ASSERT_EQ(Put(recording, static_cast<int16_t>(i), 160), 0);
    EXPECT_TRUE(posted.ids.empty());
    // 7840 of 8000 samples, which leaves room for 160; the next block brings 320, so half of it is
    // dropped and the call still succeeds.
    EXPECT_EQ(recording.GetCount(), 49u * 160u);
    // The last block is longer than the room left: only what fits is kept.
    ASSERT_EQ(Put(recording, 99, 320), 0);
    EXPECT_EQ(recording.GetCount(), 8000u);
    ASSERT_EQ(posted.ids.size(), 1u);
    EXPECT_EQ(posted.ids[0], recording.GetId());
    // Index 160 is the first sample of the second block, whose value is 1, so blocks are stored
    // one after another.
    EXPECT_EQ(recording.GetSamples()[160], 1);
    EXPECT_EQ(recording.GetSamples()[7999], 99);

    EXPECT_EQ(Put(recording, 5, 160), -2) << "full";
    // A refused block must not announce the end a second time.
    EXPECT_EQ(posted.ids.size(), 1u);

    ASSERT_EQ(recording.Start(), 0);
    EXPECT_EQ(recording.GetCount(), 0u) << "a start records from the beginning";
    EXPECT_EQ(Put(recording, 7, 160), 0);
    EXPECT_EQ(recording.GetSamples()[0], 7);
}

TEST(RecordMediaStreamSource, BadInputAndWhatARecordingDoesNotDo)
{
    Posted posted;
    // The capacity counts samples, so 160 is a single 20 ms block at 8000 Hz.
    RecordMediaStreamSource recording(posted.Poster(), 160);
    EXPECT_EQ(recording.PutCaptureData(nullptr, 320), -2);
    uint8_t block[320] = {};
    uint32_t length = sizeof block;
    EXPECT_EQ(recording.GetPlayoutData(block, &length), -2);

    RecordMediaStreamSource empty(posted.Poster(), 0);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(Put(empty, 1, 160), -2);

    RecordMediaStreamSource silent(nullptr, 160);
    // This one block fills the recording, so an event falls due with nobody to take it.
    EXPECT_EQ(Put(silent, 1, 160), 0) << "no poster: the event is dropped, nothing breaks";
    EXPECT_TRUE(posted.ids.empty());
}

TEST(RecordingFinishedEvent, CallsEntry29WithTheRecording)
{
    // Static, because a lambda that captures nothing can still use it, and only such a lambda
    // converts to a plain function pointer.
    static uint64_t seen = 0;
    CallManagerCallbacks callbacks{};
    callbacks.OnRecordingFinished = [](EngineHandle recording) { seen = recording; };
    vlm::CRecordingFinished event(1234);
    event.Fire(&callbacks);
    EXPECT_EQ(seen, 1234u);
    // Neither an unset entry nor a missing table may be called through; Fire has to return quietly
    // for both.
    callbacks.OnRecordingFinished = nullptr;
    event.Fire(&callbacks);
    event.Fire(nullptr);
}

}  // namespace
