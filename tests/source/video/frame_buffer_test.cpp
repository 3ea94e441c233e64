// Pictures circulating between a producer and a consumer.
#include <gtest/gtest.h>

#include <set>

#include "video/frame_buffer.h"

using VlmMedia::FrameBuffer;

namespace {

// Takes pictures round a FrameBuffer on a single thread. GetEmptyFrame hands one out; it comes
// back unused through ReturnEmptyFrame, or is queued by PutReadyFrame, read with GetReadyFrame and
// released by PutEmptyFrame. The tests hold the buffer to one picture fewer than its slots, to
// giving up the oldest queued pictures first, and to throwing when that order is broken.
TEST(FrameBuffer, FourSlotsGiveThreePicturesInTurn)
{
    FrameBuffer buffer(4);
    EXPECT_EQ(buffer.GetReadyFrame(), nullptr);
    std::set<AVFrame*> seen;
    // Each picture goes back before the next is taken, so three distinct pointers in six rounds
    // show that the pool rotates.
    for (int i = 0; i < 6; ++i) {
        AVFrame* frame = buffer.GetEmptyFrame();
        ASSERT_NE(frame, nullptr);
        seen.insert(frame);
        buffer.ReturnEmptyFrame(frame);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(buffer.PoolCount(), 3u);
}

TEST(FrameBuffer, SlotCounts)
{
    struct Case {
        size_t asked, slots;
    };
    // 2, 4 and 8 are taken as asked; 6, 0, 1 and 3 all become 4 slots.
    for (Case c : {Case{2, 2}, Case{4, 4}, Case{8, 8}, Case{6, 4}, Case{0, 4}, Case{1, 4}, Case{3, 4}}) {
        FrameBuffer buffer(c.asked);
        EXPECT_EQ(buffer.Slots(), c.slots) << c.asked;
        EXPECT_EQ(buffer.PoolCount(), c.slots - 1) << c.asked;
    }
}

TEST(FrameBuffer, IdleConsumerLosesTheOldestPictures)
{
    FrameBuffer buffer(4);
    // Tag each picture by the order it was queued in.
    std::vector<AVFrame*> queued;
    // Nothing is read meanwhile, so after three rounds GetEmptyFrame has to reclaim queued
    // pictures, and pointers repeat in the list.
    for (int i = 0; i < 10; ++i) {
        AVFrame* frame = buffer.GetEmptyFrame();
        buffer.PutReadyFrame(frame);
        queued.push_back(frame);
    }
    // The queue holds the newest three, oldest first.
    for (int i = 7; i < 10; ++i) {
        AVFrame* frame = buffer.GetReadyFrame();
        EXPECT_EQ(frame, queued[i]) << i;
        buffer.PutEmptyFrame(frame);
    }
    EXPECT_EQ(buffer.GetReadyFrame(), nullptr);
}

TEST(FrameBuffer, BrokenContractsThrow)
{
    FrameBuffer producer(4);
    AVFrame* first = producer.GetEmptyFrame();
    EXPECT_THROW(producer.GetEmptyFrame(), FrameBuffer::Exception);
    producer.PutReadyFrame(first);

    FrameBuffer consumer(4);
    consumer.PutReadyFrame(consumer.GetEmptyFrame());
    // A second picture is queued so that the next refusal comes from the one still held, not from
    // an empty queue.
    consumer.PutReadyFrame(consumer.GetEmptyFrame());
    AVFrame* taken = consumer.GetReadyFrame();
    ASSERT_NE(taken, nullptr);
    try {
        consumer.GetReadyFrame();
        ADD_FAILURE() << "a second ready picture was handed out";
    } catch (const FrameBuffer::Exception& e) {
        EXPECT_STREQ(e.what(), "GetReadyFrame: q->e > 1");
        EXPECT_STREQ(e.Name(), "FrameBuffer::Exception");
    }
    consumer.PutEmptyFrame(taken);

    // Two slots hold one picture: with it out, nothing is left to give.
    FrameBuffer tiny(2);
    AVFrame* only = tiny.GetEmptyFrame();
    tiny.PutReadyFrame(only);
    AVFrame* reading = tiny.GetReadyFrame();
    try {
        tiny.GetEmptyFrame();
        ADD_FAILURE() << "a picture came from an empty buffer";
    } catch (const FrameBuffer::Exception& e) {
        EXPECT_STREQ(e.what(), "GetEmptyFrame: queue underflow");
    }
    tiny.PutEmptyFrame(reading);
    // Handing back a picture that was never taken overflows the pool.
    EXPECT_THROW(tiny.PutEmptyFrame(reading), FrameBuffer::Exception);
}

}  // namespace
