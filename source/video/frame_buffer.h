// Pictures handed from one thread to another without copies: an empty pool
// and a ready queue of libavcodec picture records.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "core/base_exception.h"

struct AVFrame;

namespace VlmMedia {

// One producer thread and one consumer thread, each holding at most one
// picture at a time. m_poolMutex guards the pool ring and the producer
// count; m_readyMutex guards the ready ring and the consumer count. Lock
// order: pool before ready (only GetEmptyFrame takes both).
class FrameBuffer {
public:
    class Exception : public BaseException {
    public:
        using BaseException::BaseException;
        const char* Name() const override { return "FrameBuffer::Exception"; }
    };

    // What a slot count that is not a power of two of at least 2 becomes.
    static constexpr size_t kDefaultSlots = 4;

    // `slots` rings, filled with slots - 1 empty pictures (no pixel memory).
    explicit FrameBuffer(size_t slots);
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    // Frees every picture record it made, wherever it is.
    ~FrameBuffer();

    // Producer: the oldest pooled picture, or the oldest ready one when the
    // pool is empty (the consumer loses it). Throws when both are empty or
    // the producer already holds one.
    AVFrame* GetEmptyFrame();
    // Producer: queues a filled picture for the consumer.
    void PutReadyFrame(AVFrame* frame);
    // Producer: gives back an unused picture.
    void ReturnEmptyFrame(AVFrame* frame);
    // Consumer: the oldest ready picture, or null. Throws when the consumer already holds one.
    AVFrame* GetReadyFrame();
    // Consumer: gives back a used picture.
    void PutEmptyFrame(AVFrame* frame);

    size_t Slots() const { return m_slots; }
    size_t ReadyCount();
    size_t PoolCount();

private:
    // A ring of n slots (n a power of two) holding at most n - 1 pictures.
    class Ring {
    public:
        explicit Ring(size_t slots) : m_mask(slots - 1), m_entries(slots, nullptr) {}
        bool Put(AVFrame* frame);
        AVFrame* Get();
        size_t Count() const { return m_count; }

    private:
        size_t m_mask;
        size_t m_count = 0;
        size_t m_write = 0;
        size_t m_read = 0;
        std::vector<AVFrame*> m_entries;
    };

    size_t m_slots;
    std::vector<AVFrame*> m_records;  // every picture made, for the destructor

    std::mutex m_poolMutex;
    Ring m_pool;
    int m_producerCount = 0;

    std::mutex m_readyMutex;
    Ring m_ready;
    int m_consumerCount = 0;
};

}  // namespace VlmMedia
