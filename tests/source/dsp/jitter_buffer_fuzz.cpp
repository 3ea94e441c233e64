// Random sequences of jitter-buffer operations: every queued frame comes back exactly once, the list
// stays ordered and the delay within its limits, whatever the times, durations and settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "dsp/jitter_buffer.h"

namespace {

// Turns the fuzz input into values. A read that runs past the end copies the bytes that remain and
// leaves the rest zero, and `at` never passes `size`, so `size - at` cannot wrap round.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool More() const { return at < size; }
    template <typename T>
    T Take()
    {
        T v{};
        const size_t n = std::min(sizeof(T), size - at);
        std::memcpy(&v, data + at, n);
        at += n;
        return v;
    }
};

// Aborts in every build type, which the fuzzer reports as a crash; an `assert` would vanish under
// NDEBUG.
void Check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

// Keeps a second record of ownership beside the buffer: a pointer enters `queued` when Put accepts
// it and leaves when the buffer hands it back or drops it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    JitterBuffer jb(40, 200, 60, 500);
    std::set<void*> queued;  // frames the buffer holds, as far as its owner knows
    int64_t now = 100000;
    int64_t timestamp = 0;

    // Erasing must remove exactly one entry, so a frame returned twice or never queued fails here,
    // before it could be freed again.
    auto takeBack = [&](const JitterFrame& f) {
        Check(queued.erase(f.data) == 1);
        std::free(f.data);
    };

    // Each pass takes at least the opcode byte, so the loop ends with the input.
    while (in.More()) {
        switch (in.Take<uint8_t>() % 7) {
        case 0: {
            // New settings drop the queued frames (not their data): the owner frees them.
            const int16_t a = in.Take<int16_t>(), b = in.Take<int16_t>(), c = in.Take<int16_t>(), d = in.Take<int16_t>();
            jb.Configure(a, b, c, d);
            for (void* p : queued) std::free(p);
            queued.clear();
            break;
        }
        case 1:
        case 2: {
            // The step is signed, so time stamps move back as well as forward, while `now`
            // advances by 0 to 255.
            timestamp += in.Take<int16_t>();
            const int64_t duration = in.Take<uint8_t>();
            now += in.Take<uint8_t>();
            void* frame = std::malloc(1);
            // Only a queued frame belongs to the buffer; after any other result it is still ours
            // to free.
            if (jb.Put(frame, duration, timestamp, now) == JitterBuffer::kQueued) {
                Check(queued.insert(frame).second);
            } else {
                std::free(frame);
            }
            break;
        }
        case 3: {
            now += in.Take<uint8_t>();
            const int64_t frameDuration = in.Take<uint8_t>() % 64;
            JitterFrame f;
            const int r = jb.Get(&f, now, frameDuration);
            Check(r >= 0 && r <= 3);
            // Late frames are handed back just like due ones, so both must be freed.
            if (r == JitterBuffer::kFrameDue || r == JitterBuffer::kFrameLate) takeBack(f);
            break;
        }
        case 4: {
            JitterFrame f;
            if (jb.GetAny(&f) == JitterBuffer::kFrameDue) takeBack(f);
            break;
        }
        case 5:
            jb.Clear();
            for (void* p : queued) std::free(p);
            queued.clear();
            break;
        case 6: {
            // Raw times from anywhere in the 64-bit range.
            const int64_t rawTimestamp = in.Take<int64_t>();
            const int64_t rawNow = in.Take<int64_t>();
            void* frame = std::malloc(1);
            if (jb.Put(frame, 20, rawTimestamp, rawNow) == JitterBuffer::kQueued) {
                Check(queued.insert(frame).second);
            } else {
                std::free(frame);
            }
            JitterFrame f;
            const int r = jb.Get(&f, rawNow, 20);
            if (r == JitterBuffer::kFrameDue || r == JitterBuffer::kFrameLate) takeBack(f);
            break;
        }
        }
        Check(jb.IsConsistent());
    }
    // Drains what is left. A pointer still in `queued` afterwards is a frame the buffer lost.
    JitterFrame f;
    while (jb.GetAny(&f) == JitterBuffer::kFrameDue) takeBack(f);
    Check(queued.empty());
    return 0;
}
