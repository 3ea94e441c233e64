// The IAX2 voice stream on a session of the process's core towards a raw UDP
// peer on 127.0.0.1, driven in simulated time: what it sends per codec frame,
// what it plays out (and when not), bad voice frames, muting, quelched
// sessions, and the recording in its three modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/codec_gsm.h"
#include "codecs/codec_ilbc.h"
#include "codecs/codec_ulaw.h"
#include "dsp/sample_ring_buffer.h"
#include "iax/iax_format_table.h"
#include "source/audio/audio_test_helpers.h"
#include "source/dsp/signal_test_util.h"
#include "source/iax/iax_voice_support.h"

namespace {

using namespace iaxvoice;
using iaxtest::Parse;
using iaxtest::Parsed;
using VlmMedia::SampleRingBuffer;

// Feeds voice into a stream from either end and compares what comes out with what a second codec
// instance makes of the same samples. Captured audio enters through Write and leaves as datagrams
// that the peer receives; far-end audio enters through PutVoiceFrame, is decoded into the playout
// ring and leaves through Read. Frames are sent or decoded only when the stream is driven, by Run
// or by calling RunOnce, SendTick or ReceiveTick by hand, so feeding, driving and checking must
// keep their order. Recordings end in a RecordingSink, which must be detached while it still
// exists. Two tests mix a pair of rings directly, without a stream.
class IaxVoiceStream : public VoiceFixture {};

// Runs `stream` a millisecond at a time until its playout ring holds at
// least `bytes`; true when it then holds exactly that many. Gives up after a
// simulated second.
bool RunUntilBuffered(IaxMediaStreamSource& stream, long bytes, const std::function<void(int)>& run)
{
    // The ring is looked at before time moves, so a ring that is already full enough costs no
    // simulated time. Stopping at the first millisecond that reaches the target keeps later
    // concealment out of the ring; an overshoot returns false.
    for (int ms = 0; ms < 1000; ++ms) {
        if (stream.PlayoutBytesBuffered() >= bytes)
            return stream.PlayoutBytesBuffered() == bytes;
        run(1);
    }
    return false;
}

// ------------------------------------------------------------------ sending

TEST_F(IaxVoiceStream, CapturedFramesGoOutOneEveryCodecFrameFullThenMini)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<AudioCodec>()> make;
        uint32_t format;
        size_t payload;
        int intervalMs;
    };
    // Payload sizes follow from the codecs: mu-law spends one byte on each of 160 samples, GSM
    // packs 160 samples into 33 bytes, and 30 ms iLBC packs 240 samples into 50.
    const Case cases[] = {
        {"mu-law 20 ms", [] { return std::make_unique<CodecUlaw>(); }, 0x0004, 160, 20},
        {"GSM 20 ms", [] { return std::make_unique<CodecGsm>(); }, 0x0002, 33, 20},
        {"iLBC 30 ms", [] { return std::make_unique<CodeciLBC>(true, true); }, 0x0400, 50, 30},
    };
    constexpr int kFrames = 6;
    int peerCallno = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session with its own far-end call number for each case makes the first voice frame
        // a full one again.
        iax2_session* s = OutgoingSession(++peerCallno);
        auto codec = c.make();
        const int spf = codec->GetSamplesPerFrame();
        auto stream = OpenStream(*codec, s, 1);
        ASSERT_EQ(stream->Start(), 0);
        // All six frames are written at once, 960 samples for the 20 ms codecs and 1440 for iLBC.
        // The spacing measured below therefore comes from the stream's own schedule and not from
        // the pace of the capture.
        const std::vector<int16_t> tone = Tone(static_cast<size_t>(spf) * kFrames, 1000.0);
        ASSERT_EQ(stream->Write(AsBytes(tone.data()), static_cast<uint32_t>(tone.size() * 2)), 0);

        // The core stamps every voice frame it takes: that tells when each went out.
        std::vector<int64_t> sentAt;
        uint32_t stamped = s->last_tx_ts;
        // Runs 100 ms past the last expected frame, 220 ms in all for mu-law, so that a seventh
        // frame would show up in sentAt.
        for (int ms = 0; ms < kFrames * c.intervalMs + 100; ++ms) {
            // The thread's first pass comes right at Start: pass first, then move the clocks.
            stream->RunOnce();
            // The stream schedules by clock.now and the core stamps by its own time. Both move by
            // one millisecond together; otherwise the timestamps on the wire would drift from the
            // send times.
            ++clock.now;
            iaxtest::AdvanceMs(1);
            if (s->last_tx_ts != stamped) {
                stamped = s->last_tx_ts;
                // The clock has already moved on by one millisecond here. That offset is the same
                // for all entries and cancels out in the differences.
                sentAt.push_back(clock.now);
            }
        }
        ASSERT_EQ(sentAt.size(), static_cast<size_t>(kFrames)) << "one frame per captured frame, then nothing";
        for (size_t i = 1; i < sentAt.size(); ++i)
            EXPECT_EQ(sentAt[i] - sentAt[i - 1], c.intervalMs) << i;

        // GSM and iLBC encoders carry state from frame to frame. The reference therefore starts
        // fresh, as the stream's codec did, and must encode the same frames in the same order for
        // the payloads to match.
        auto reference = c.make();
        std::vector<Parsed> wire;
        for (int i = 0; i < kFrames; ++i) {
            auto d = peer.Receive();
            ASSERT_TRUE(d) << "frame " << i;
            wire.push_back(Parse(*d));
        }
        EXPECT_FALSE(peer.Receive(100)) << "nothing more";
        ASSERT_TRUE(wire[0].full);
        EXPECT_EQ(wire[0].header.frame_type, IAX_FRAME_VOICE);
        // The literal format keeps this check independent of the format table, which the next line
        // compares against the same field.
        EXPECT_EQ(wire[0].subclass, c.format);
        EXPECT_EQ(wire[0].subclass, IaxCodecToFormat(codec->GetCodecId()));
        EXPECT_EQ(wire[0].header.ts, static_cast<uint32_t>(c.intervalMs))
            << "a frame at the session clock's first millisecond starts one frame into the grid, never at 0";
        for (int i = 0; i < kFrames; ++i) {
            SCOPED_TRACE(i);
            if (i > 0) {
                EXPECT_FALSE(wire[i].full);
                EXPECT_EQ(wire[i].mini.source_callno, s->callno);
                // A mini frame carries only the low 16 bits of the timestamp, hence the cast. For
                // mu-law the full frame is stamped 20, so frame 2 must carry 20 + 2 * 20 = 60.
                EXPECT_EQ(wire[i].mini.ts, static_cast<uint16_t>(wire[0].header.ts + i * c.intervalMs));
            }
            EXPECT_EQ(wire[i].payload.size(), c.payload);
            EXPECT_EQ(wire[i].payload, Encode(*reference, &tone[static_cast<size_t>(i * spf)]));
        }
        stream->Stop();
        stream->Close();
    }
}

TEST_F(IaxVoiceStream, OnAQuelchedSessionFramesAreRefusedAndTheSendClockStillAdvances)
{
    iax2_session* s = OutgoingSession();
    // The control frame is read away before any voice is tried, so that the later check for an
    // empty socket speaks of voice alone.
    ASSERT_GT(iax_tx_quelch(s, 0), 0);
    ASSERT_TRUE(peer.Receive());  // the QUELCH
    CodecUlaw codec;
    auto stream = OpenStream(codec, s, 1);
    ASSERT_EQ(stream->Start(), 0);
    const int64_t start = clock.now;
    const std::vector<int16_t> quelched = Tone(kFrameSamples * 5, 400.0);
    ASSERT_EQ(stream->Write(AsBytes(quelched.data()), kFrameBytes * 5), 0);
    // SendTick returns when its next pass is due. The clock stands still here, yet each call takes
    // a frame and moves the due time by 20 ms, from start + 20 to start + 100, though the session
    // refuses the frames.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(stream->SendTick(), start + 20 * i);
    EXPECT_FALSE(peer.Receive(100)) << "the core refused every frame";

    // The quelched frames were taken, not kept: after UNQUELCH the next capture goes out.
    ASSERT_GT(iax_tx_unquelch(s), 0);
    ASSERT_TRUE(peer.Receive());  // the UNQUELCH
    const std::vector<int16_t> next = Tone(kFrameSamples, 1000.0);
    ASSERT_EQ(stream->Write(AsBytes(next.data()), kFrameBytes), 0);
    // The five ticks stood for 5 * 20 = 100 ms of sending. The core's time is moved by the same
    // amount before the next frame is stamped.
    iaxtest::AdvanceMs(100);
    EXPECT_EQ(stream->SendTick(), start + 120);
    auto d = peer.Receive();
    ASSERT_TRUE(d);
    // Mu-law codes each sample on its own, so a fresh reference matches even though five frames
    // came before this one. A codec with memory would need those frames encoded first.
    CodecUlaw reference;
    EXPECT_EQ(Parse(*d).payload, Encode(reference, next.data()));
}

TEST_F(IaxVoiceStream, MutedThePeerHearsSilenceAndTheDeviceGetsAZeroBlock)
{
    iax2_session* s = OutgoingSession();
    CodecUlaw codec;
    auto stream = OpenStream(codec, s);
    // Switched off so that the byte counts and samples checked below depend only on the frames put
    // in.
    stream->SetSkewCompensation(false);
    ASSERT_EQ(stream->Start(), 0);
    stream->Mute();
    // Three frames on each side: the peer must get three silent ones, and 960 received bytes are
    // more than the 640 that the first Read waits for.
    const std::vector<int16_t> tone = Tone(kFrameSamples * 3, 1000.0);
    EXPECT_EQ(stream->Write(AsBytes(tone.data()), kFrameBytes * 3), -2) << "muted capture reports -2";

    // Received voice keeps arriving while muted.
    CodecUlaw encoder;
    const std::vector<int16_t> remote = Tone(kFrameSamples * 3, 700.0);
    // Timestamps 1000, 1020 and 1040 make the frames follow on without a gap. The temporary event
    // is gone at the end of the statement, so the stream must take what it needs before
    // PutVoiceFrame returns.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(stream->PutVoiceFrame(VoiceEvent(1000 + 20 * i, Encode(encoder, &remote[i * kFrameSamples])).get()),
                  0);
    ASSERT_TRUE(RunUntilBuffered(*stream, 3 * kFrameBytes, [&](int ms) { Run({stream.get()}, ms); }));

    const std::vector<int16_t> silence(kFrameSamples, 0);
    CodecUlaw reference;
    const Bytes silent = Encode(reference, silence.data());
    for (int i = 0; i < 3; ++i) {
        auto d = peer.Receive();
        ASSERT_TRUE(d) << i;
        EXPECT_EQ(Parse(*d).payload, silent) << "frame " << i << " carries silence";
    }

    // Filled with a value other than zero, so that the zeros compared below can only have been
    // written by Read.
    std::vector<int16_t> block(kFrameSamples, 1234);
    uint32_t length = kFrameBytes;
    ASSERT_EQ(stream->Read(reinterpret_cast<uint8_t*>(block.data()), &length), 0);
    EXPECT_EQ(length, kFrameBytes);
    EXPECT_EQ(block, silence);
    stream->Unmute();
    // Read takes the room from length and puts the number of delivered bytes back into it, so it
    // has to be set again before another call.
    length = kFrameBytes;
    ASSERT_EQ(stream->Read(reinterpret_cast<uint8_t*>(block.data()), &length), 0);
    EXPECT_EQ(length, kFrameBytes);
    EXPECT_GT(signal_test::Rms(block.data(), kFrameSamples), 1000.0) << "unmuted, the remote tone plays";
}

// ---------------------------------------------------------------- receiving

TEST_F(IaxVoiceStream, BeforeTheFirstFrameTheReceiveStepOnlyPolls)
{
    CodecUlaw codec;
    auto stream = OpenStream(codec, OutgoingSession(), 0);
    ASSERT_EQ(stream->Start(), 0);
    for (int ms = 0; ms < 100; ++ms) {
        Run({stream.get()}, 1);
        // An extra call on top of the pass made by Run. While no frame has come there is no
        // playout schedule to keep, so the next poll is due in one millisecond and not in a codec
        // frame's time.
        EXPECT_EQ(stream->ReceiveTick(), clock.now + 1);
    }
    EXPECT_EQ(stream->PlayoutBytesBuffered(), 0) << "nothing decoded, nothing concealed";
}

TEST_F(IaxVoiceStream, ILbcThirtyMillisecondFramesAreAskedForEveryThirtyMilliseconds)
{
    CodeciLBC codec(true, true);
    // The far end has an encoder of its own, so its state does not mix with that of the codec the
    // stream decodes with.
    CodeciLBC encoder(true, true);
    auto stream = OpenStream(codec, OutgoingSession(), 0);
    ASSERT_EQ(stream->Start(), 0);
    const std::vector<int16_t> tone = Tone(240, 1000.0);
    const Bytes frame = Encode(encoder, tone.data());
    ASSERT_EQ(frame.size(), 50u);
    ASSERT_EQ(stream->PutVoiceFrame(VoiceEvent(3000, frame).get()), 0);

    // After the frame the buffer runs dry: one slot of 240 samples is concealed every 30 ms.
    std::vector<int64_t> grewAt;
    std::vector<long> grewBy;
    long before = 0;
    // Looking once a millisecond gives the exact time at which the ring grew. The 250 ms leave
    // room for a delay before the first slot and for four more slots of 30 ms after it.
    for (int ms = 0; ms < 250; ++ms) {
        Run({stream.get()}, 1);
        const long now = stream->PlayoutBytesBuffered();
        if (now != before) {
            grewAt.push_back(clock.now);
            grewBy.push_back(now - before);
            before = now;
        }
    }
    // With one frame put in, five growths mean one decoded slot and at least four concealed ones.
    // Each must add 240 samples of two bytes, 480 in all; asking every 20 ms would break the
    // spacing of 30.
    ASSERT_GE(grewAt.size(), 5u);
    for (size_t i = 0; i < grewAt.size(); ++i) {
        EXPECT_EQ(grewBy[i], 480) << i;
        if (i > 0)
            EXPECT_EQ(grewAt[i] - grewAt[i - 1], 30) << i;
    }
}

TEST_F(IaxVoiceStream, BadVoiceFramesTable)
{
    struct Case {
        const char* name;
        Bytes payload;
        bool withData;
        // A damaged payload is still accepted with 0, because it is only found out when its slot
        // is decoded. An event with no bytes to decode is turned away at once with -2.
        int putResult;
        long played;  // bytes in the playout ring after the frame's slot
        bool decoded;
    };
    CodecGsm encoder;
    const std::vector<int16_t> tone = Tone(kFrameSamples, 1000.0);
    const Bytes good = Encode(encoder, tone.data());
    ASSERT_EQ(good.size(), 33u);
    const Case cases[] = {
        {"a good frame decodes", good, true, 0, 320, true},
        {"a frame without the GSM signature is dropped and concealed", Bytes(33, 0), true, 0, 320, false},
        {"a frame too short to decode is dropped and concealed", Bytes(good.begin(), good.begin() + 10), true, 0, 320,
         false},
        {"a frame with no payload is refused", {}, true, -2, 0, false},
        {"a length without data is refused", Bytes(5, 0xD0), false, -2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The decoder keeps state between frames, so a codec shared by the cases would let a bad
        // frame change the result of the next.
        CodecGsm codec;
        auto stream = OpenStream(codec, OutgoingSession(), 0);
        ASSERT_EQ(stream->Start(), 0);
        EventPtr e = VoiceEvent(5000, c.payload);
        if (!c.withData) {
            // The event keeps its length of 5 but loses its bytes. The pointer is cleared after
            // the release, so the event's owner does not free the same block again.
            delete[] e->data;
            e->data = nullptr;
        }
        EXPECT_EQ(stream->PutVoiceFrame(e.get()), c.putResult);
        // The result is ignored on purpose. An accepted frame ends the wait with its first slot,
        // 320 bytes; a refused one lets the whole simulated second pass, which shows that nothing
        // is played or concealed for it.
        RunUntilBuffered(*stream, 1, [&](int ms) { Run({stream.get()}, ms); });
        EXPECT_EQ(stream->PlayoutBytesBuffered(), c.played);
        if (c.decoded) {
            // GSM output depends on what was decoded before. Both decoders are new, so the first
            // frame must give identical samples.
            CodecGsm reference;
            std::vector<int16_t> expected(kFrameSamples);
            int bytes = 33, room = kFrameSamples;
            reference.Decode(bytes, good.data(), room, expected.data());
            // Only one frame was put in, so the second waiting block is concealment; the
            // comparison covers the first block alone.
            std::vector<int16_t> block(kFrameSamples);
            // Past the first read's reserve: two blocks must be waiting.
            ASSERT_TRUE(RunUntilBuffered(*stream, 640, [&](int ms) { Run({stream.get()}, ms); }));
            uint32_t length = kFrameBytes;
            stream->SetSkewCompensation(false);
            ASSERT_EQ(stream->Read(reinterpret_cast<uint8_t*>(block.data()), &length), 0);
            EXPECT_EQ(block, expected);
        }
    }
    // A stream that is not running takes nothing.
    CodecGsm codec;
    // Opened but not started, which is enough for PutVoiceFrame to refuse even a good frame.
    auto stopped = OpenStream(codec, OutgoingSession(), 0);
    EXPECT_EQ(stopped->PutVoiceFrame(VoiceEvent(5000, good).get()), -2);
    EXPECT_EQ(stopped->PutVoiceFrame(nullptr), -2);
}

// The first reads wait for twice the block, then stretch a block short by at
// most an eighth and leave a larger shortfall to the caller.
TEST_F(IaxVoiceStream, ReadTable)
{
    // Marks samples that Read left alone. It is 30583 in decimal; a played sample of that value
    // would be miscounted as untouched.
    constexpr int16_t kSentinel = 0x7777;
    struct Case {
        const char* name;
        std::vector<int> prebufferFrames;  // samples per frame, read away in 320-byte blocks first
        // A value of -1 selects the separate path that puts two frames and reads them back.
        int lastFrame;                     // samples of the frame read by the block under test (0: none)
        uint32_t expectedLength;
        int exactSamples;    // leading samples that equal the frame unchanged
        int sentinelSamples; // trailing samples the read leaves as they were
    };
    // An eighth of the 160-sample block is 20 samples. With 150 buffered the shortfall is 10, so
    // the block is filled up to 320 bytes; with 100 it is 60, so the 100 samples come out
    // unchanged and the last 60 stay the caller's. The first row stops earlier: its 400 bytes are
    // below the 640 needed by a first read.
    const Case cases[] = {
        {"320 asked with 400 buffered after start: an empty block", {}, 200, 0, 0, 160},
        {"320 asked with 640 buffered: 320 and no more holding back", {}, -1, 320, 160, 0},
        {"300 of 320: the 150 samples are lengthened by 10", {160, 160}, 150, 320, 0, 0},
        {"200 of 320: nothing is stretched", {160, 160}, 100, 320, 100, 60},
        {"nothing of 320 after the start: the block stays the caller's", {160, 160}, 0, 320, 0, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactCodec codec;
        auto stream = OpenStream(codec, OutgoingSession(), 0);
        stream->SetSkewCompensation(false);
        ASSERT_EQ(stream->Start(), 0);
        auto run = [&](int ms) { Run({stream.get()}, ms); };
        const std::vector<int16_t> tone = Tone(4000, 1000.0);
        size_t at = 0;
        uint32_t ts = 8000;
        // Cuts the next piece from one continuous tone and moves the timestamp by its duration, 20
        // ms for 160 samples, so the pieces join without a gap. A failed ASSERT in here leaves
        // only the lambda, not the test.
        auto put = [&](int samples) {
            std::vector<int16_t> frame(tone.begin() + static_cast<long>(at), tone.begin() + static_cast<long>(at) + samples);
            at += static_cast<size_t>(samples);
            ASSERT_EQ(stream->PutVoiceFrame(VoiceEvent(ts, SampleBytes(frame)).get()), 0);
            ts += static_cast<uint32_t>(codec.BytesToMs(samples * 2));
        };
        // Returns the delivered length and leaves the sentinel wherever Read wrote nothing. EXPECT
        // is used because ASSERT needs a function that returns void.
        auto read = [&](std::vector<int16_t>& block) {
            block.assign(kFrameSamples, kSentinel);
            uint32_t length = kFrameBytes;
            EXPECT_EQ(stream->Read(reinterpret_cast<uint8_t*>(block.data()), &length), 0);
            return length;
        };
        std::vector<int16_t> block;
        size_t blockStart = 0;
        if (c.lastFrame == -1) {
            put(160);
            put(160);
            ASSERT_TRUE(RunUntilBuffered(*stream, 640, run));
            EXPECT_EQ(read(block), c.expectedLength);
            EXPECT_EQ(block, std::vector<int16_t>(tone.begin(), tone.begin() + 160));
            // Later reads are not held back, even with less than two blocks waiting.
            EXPECT_EQ(read(block), 320u);
            EXPECT_EQ(block, std::vector<int16_t>(tone.begin() + 160, tone.begin() + 320));
            continue;
        }
        long buffered = 0;
        for (int samples : c.prebufferFrames) {
            put(samples);
            buffered += samples * 2;
        }
        // Two blocks of 320 bytes get past the holding back of the first read and leave the ring
        // empty. No time passes between these reads, so concealment cannot refill it, and the
        // block under test is a later read.
        if (buffered > 0) {
            ASSERT_TRUE(RunUntilBuffered(*stream, buffered, run));
            for (long left = buffered; left > 0; left -= 320)
                ASSERT_EQ(read(block), 320u);
            ASSERT_EQ(stream->PlayoutBytesBuffered(), 0);
        }
        // Where the last frame begins in the tone, 320 after two prebuffered frames; the exact
        // samples are compared from here.
        blockStart = at;
        if (c.lastFrame > 0) {
            put(c.lastFrame);
            // Waits for exactly this frame's bytes, such as 300 for 150 samples. One concealed
            // slot more would remove the shortfall that the case is about.
            ASSERT_TRUE(RunUntilBuffered(*stream, c.lastFrame * 2, run));
        }
        EXPECT_EQ(read(block), c.expectedLength);
        for (int i = 0; i < c.exactSamples; ++i)
            ASSERT_EQ(block[static_cast<size_t>(i)], tone[blockStart + static_cast<size_t>(i)]) << i;
        // Looks only at the tail that should be untouched. For a case expecting none the range is
        // empty and the comparison proves nothing, hence the count over the whole block below.
        const long untouched = std::count(block.end() - c.sentinelSamples, block.end(), kSentinel);
        EXPECT_EQ(untouched, c.sentinelSamples);
        if (c.sentinelSamples == 0) {
            EXPECT_EQ(std::count(block.begin(), block.end(), kSentinel), 0) << "the whole block was filled";
            EXPECT_GT(signal_test::ToneSnrDb(block.data(), kFrameSamples, 1000.0, 8000.0), 15.0)
                << "the repeated piece continues the tone";
        }
    }
}

// ---------------------------------------------------------------- recording

TEST_F(IaxVoiceStream, RecordingModesOneAndTwoHoldOnlyTheirSide)
{
    struct Case {
        const char* name;
        int mode;
        double heard;
        double notHeard;
    };
    constexpr double kLocal = 600.0, kRemote = 1400.0;
    for (const Case& c : {Case{"mode 1: what the local user says", 1, kLocal, kRemote},
                          Case{"mode 2: what the remote party says", 2, kRemote, kLocal}}) {
        SCOPED_TRACE(c.name);
        CodecUlaw codec, encoder;
        auto stream = OpenStream(codec, OutgoingSession());
        // Declared after the stream and so destroyed before it. The stream holds its address,
        // which is why DetachRecorder has to run before the end of the scope.
        RecordingSink sink;
        stream->AttachRecorder(&sink, c.mode);
        ASSERT_EQ(stream->Start(), 0);
        const std::vector<int16_t> local = Tone(kFrameSamples * 20, kLocal);
        const std::vector<int16_t> remote = Tone(kFrameSamples * 20, kRemote);
        // Twenty rounds of 20 ms feed both directions at the same pace, so both tones are present
        // all the time and only the mode decides which is recorded.
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(stream->Write(AsBytes(&local[i * kFrameSamples]), kFrameBytes), 0);
            ASSERT_EQ(stream->PutVoiceFrame(
                          VoiceEvent(2000 + 20 * i, Encode(encoder, &remote[i * kFrameSamples])).get()),
                      0);
            Run({stream.get()}, 20);
        }
        stream->DetachRecorder();
        const std::vector<int16_t> recorded = sink.Samples();
        // Half of the 400 ms fed in is enough, which allows for a delay before the remote side is
        // first played out.
        ASSERT_GE(recorded.size(), 10u * kFrameSamples);
        const double heard = audio_test::PowerAt(recorded.data(), recorded.size(), c.heard, 8000);
        const double other = audio_test::PowerAt(recorded.data(), recorded.size(), c.notHeard, 8000);
        // A factor of 1000 in power is 30 dB, so even a faint leak of the other side fails the
        // test.
        EXPECT_GT(heard, 1000.0 * other);
        EXPECT_NEAR(audio_test::DominantFrequency(recorded.data(), recorded.size(), 8000), c.heard, 10.0);
        // Detached: nothing more reaches the sink.
        const size_t size = recorded.size();
        Run({stream.get()}, 100);
        EXPECT_EQ(sink.Samples().size(), size);
    }
}

TEST_F(IaxVoiceStream, RecordingModeZeroMixesBothSidesSampleBySample)
{
    ExactCodec codec;
    auto stream = OpenStream(codec, OutgoingSession());
    RecordingSink sink;
    stream->AttachRecorder(&sink, 0);
    ASSERT_EQ(stream->Start(), 0);
    std::vector<int16_t> remote, local, mixed;
    // Each row holds remote, local and the expected mix. The four rows repeat over the 160
    // samples, so a shift of one side against the other by a single sample would show.
    const int16_t pairs[][3] = {{1000, -1000, 0}, {3000, 1000, 2500}, {0, -7, -7}, {0, 0, 0}};
    for (int i = 0; i < kFrameSamples; ++i) {
        const auto& p = pairs[i % 4];
        remote.push_back(p[0]);
        local.push_back(p[1]);
        mixed.push_back(p[2]);
    }
    ASSERT_EQ(stream->Write(AsBytes(local.data()), kFrameBytes), 0);
    ASSERT_EQ(stream->PutVoiceFrame(VoiceEvent(4000, SampleBytes(remote)).get()), 0);
    // Stops as soon as the one remote frame is decoded, before concealment adds to that side. The
    // local frame was written first, so both sides have 160 samples to mix.
    ASSERT_TRUE(RunUntilBuffered(*stream, kFrameBytes, [&](int ms) { Run({stream.get()}, ms); }));
    stream->DetachRecorder();
    EXPECT_EQ(sink.Samples(), mixed);
}

TEST(IaxVoiceRecordingMix, MixTable)
{
    struct Case {
        const char* name;
        std::vector<int16_t> remote, local, mixed;
    };
    // The expected values fit (r * |r| + l * |l|) / (|r| + |l|). For 3000 and 1000 that is
    // 10000000 / 4000 = 2500. Two samples of -32768 give -2147483648 / 65536 = -32768, and 32767
    // with -32768 gives -65535 / 65535 = -1. With both silent the divisor is zero, so that row
    // needs an answer of its own.
    const Case cases[] = {
        {"equal and opposite cancel", {1000}, {-1000}, {0}},
        {"the louder side weighs more: (9000000 + 1000000) / 4000", {3000}, {1000}, {2500}},
        {"one side silent keeps the other whole", {0}, {-7}, {-7}},
        {"both silent", {0}, {0}, {0}},
        {"truncated toward zero", {-3}, {1}, {-2}},
        {"full scale stays in range", {-32768, 32767}, {-32768, -32768}, {-32768, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleRingBuffer remote(4096), local(4096);
        remote.Write(c.remote.data(), static_cast<long>(c.remote.size() * 2));
        local.Write(c.local.data(), static_cast<long>(c.local.size() * 2));
        RecordingSink sink;
        // The return value counts the bytes of the mix, two per sample, and not the bytes taken
        // from both rings together.
        EXPECT_EQ(IaxMediaStreamSource::MixRecordRings(remote, local, sink), static_cast<long>(c.mixed.size() * 2));
        EXPECT_EQ(sink.Samples(), c.mixed);
    }
}

TEST(IaxVoiceRecordingMix, TakesTheWholeSamplesBothRingsHold)
{
    struct Case {
        const char* name;
        long remote, local, mixed, remoteLeft, localLeft;
    };
    // The amount is the smaller fill rounded down to whole samples: 700 and 501 give 501, then
    // 500, leaving 200 and 1. The odd byte must stay in its ring, or the sample it belongs to
    // would be split.
    const Case cases[] = {
        {"700 and 501 bytes mix 500", 700, 501, 500, 200, 1},
        {"an empty side mixes nothing", 320, 0, 0, 320, 0},
        {"one byte each is no sample", 1, 1, 0, 1, 1},
        {"two full rings", 4096, 4096, 4096, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleRingBuffer remote(4096), local(4096);
        const std::vector<uint8_t> bytes(4096, 0x11);
        remote.Write(bytes.data(), c.remote);
        local.Write(bytes.data(), c.local);
        RecordingSink sink;
        EXPECT_EQ(IaxMediaStreamSource::MixRecordRings(remote, local, sink), c.mixed);
        EXPECT_EQ(static_cast<long>(sink.Samples().size() * 2), c.mixed);
        EXPECT_EQ(remote.GetReadAvailable(), c.remoteLeft);
        EXPECT_EQ(local.GetReadAvailable(), c.localLeft);
    }
}

TEST_F(IaxVoiceStream, DetachInModeOneEndsWhileTheRemoteRingStaysFull)
{
    ExactCodec codec;
    auto stream = OpenStream(codec, OutgoingSession());
    RecordingSink sink;
    stream->AttachRecorder(&sink, 1);
    ASSERT_EQ(stream->Start(), 0);
    ASSERT_EQ(stream->PutVoiceFrame(VoiceEvent(100, SampleBytes(Tone(kFrameSamples, 500.0))).get()), 0);
    // Concealment after the one frame keeps filling the remote ring; nobody reads it in mode 1.
    Run({stream.get()}, 400);
    const std::vector<int16_t> local = Tone(kFrameSamples * 2, 900.0);
    // Nothing was captured during the 400 ms before this, and the comparison at the end shows that
    // no silence was recorded in its place.
    ASSERT_EQ(stream->Write(AsBytes(local.data()), kFrameBytes * 2), 0);
    stream->SendTick();  // one frame taken into the local ring, the other waits for its turn
    // Must hand over what the local ring holds and return. Waiting for the remote ring to empty as
    // well would never end in this mode. The second captured frame is still unsent and so is not
    // in the recording.
    stream->DetachRecorder();
    EXPECT_EQ(sink.Samples(), std::vector<int16_t>(local.begin(), local.begin() + kFrameSamples));
}

// ---------------------------------------------------------------- life cycle

TEST_F(IaxVoiceStream, LifeCycleRefusals)
{
    CodecUlaw codec;
    // Built directly because the test needs Open to fail. Close then fails too, as there is
    // nothing open to close.
    IaxMediaStreamSource noCodec(2, nullptr, OutgoingSession());
    EXPECT_EQ(noCodec.Open(), -2);
    EXPECT_EQ(noCodec.Close(), -2);

    auto stream = OpenStream(codec, OutgoingSession());
    EXPECT_EQ(stream->Open(), -2) << "already opened";
    std::vector<int16_t> block(kFrameSamples, 1);
    uint32_t length = kFrameBytes;
    EXPECT_EQ(stream->Read(reinterpret_cast<uint8_t*>(block.data()), &length), -2) << "not started";
    EXPECT_EQ(stream->Write(AsBytes(block.data()), kFrameBytes), -2) << "not started";
    ASSERT_EQ(stream->Start(), 0);
    EXPECT_TRUE(stream->IsStarted());
    length = 0;
    EXPECT_EQ(stream->Read(reinterpret_cast<uint8_t*>(block.data()), &length), -2);
    EXPECT_EQ(stream->Read(nullptr, &length), -2);
    EXPECT_EQ(stream->Write(nullptr, kFrameBytes), -2);
    EXPECT_EQ(stream->Write(AsBytes(block.data()), 0), -2);
    EXPECT_EQ(stream->Stop(), 0);
    EXPECT_FALSE(stream->IsStarted());
    EXPECT_EQ(stream->Close(), 0);
    // Close succeeds once per successful Open, so the second call is refused.
    EXPECT_EQ(stream->Close(), -2);

    // Direction decides which side exists.
    auto receiveOnly = OpenStream(codec, OutgoingSession(), 0);
    auto sendOnly = OpenStream(codec, OutgoingSession(), 1);
    receiveOnly->Start();
    sendOnly->Start();
    // Set back to a full block, since the refusal tests above left it at zero and a zero length
    // would be refused whatever the direction.
    length = kFrameBytes;
    EXPECT_EQ(receiveOnly->Write(AsBytes(block.data()), kFrameBytes), -2);
    EXPECT_EQ(sendOnly->Read(reinterpret_cast<uint8_t*>(block.data()), &length), -2);
    EXPECT_EQ(sendOnly->PutVoiceFrame(VoiceEvent(100, Bytes(160, 0xFF)).get()), -2);
}

}  // namespace
