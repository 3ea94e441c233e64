// Insertion with re-basing, timed release and the grow/shrink rules of the jitter buffer.
#include "dsp/jitter_buffer_core.h"

#include <algorithm>

namespace {

// Delays below this leave no room for ordinary network jitter.
constexpr int64_t kFloorMinimumDelay = 60;
// Used when the maximum given is below the minimum.
constexpr int64_t kDefaultMaximumDelay = 500;
// Used when the starting delay given lies outside the limits.
constexpr int64_t kDefaultStartingDelay = 200;
// A sender jump of at least this much moves the time base instead of refusing frames.
constexpr int64_t kDefaultTolerance = 1000;
// Grow quickly when frames run out (one step per 4 gets), shrink slowly (one per 20).
constexpr int32_t kDefaultGrowInterval = 4;
constexpr int32_t kDefaultShrinkInterval = 20;
// Frame length assumed for shrinking when nothing is queued.
constexpr int64_t kDefaultFrameDuration = 20;

// At most this many nodes wait for reuse: a frame or two per get in a steady
// stream, a few more after a burst.
constexpr int kSpareNodes = 8;

JitterFrameNode* NewNode(JitterBufferCore* core)
{
    JitterFrameNode* node = core->spare;
    if (!node) return new JitterFrameNode;
    core->spare = node->next;
    --core->spareCount;
    *node = JitterFrameNode{};
    return node;
}

void Recycle(JitterBufferCore* core, JitterFrameNode* node)
{
    if (core->spareCount >= kSpareNodes) {
        delete node;
        return;
    }
    node->next = core->spare;
    core->spare = node;
    ++core->spareCount;
}

bool IsEmpty(const JitterBufferCore* core)
{
    return core->head == nullptr;
}

void Unlink(JitterBufferCore* core, JitterFrameNode* node)
{
    (node->previous ? node->previous->next : core->head) = node->next;
    (node->next ? node->next->previous : core->tail) = node->previous;
}

// Removes the head and hands its frame out; the playout position moves to the frame's end.
void TakeHead(JitterBufferCore* core, JitterFrame* out, bool advancePlayout)
{
    JitterFrameNode* node = core->head;
    Unlink(core, node);
    core->queuedDuration -= node->frame.duration;
    if (advancePlayout) core->playoutPosition = node->frame.playTime + node->frame.duration;
    *out = node->frame;
    Recycle(core, node);
}

void StartTimeBase(JitterBufferCore* core, int64_t timestamp, int64_t now)
{
    core->offset = now - timestamp;
    core->playoutPosition = now + core->currentDelay;
}

// Moves the delay; queued frames move with it, the playout position does not.
void Shift(JitterBufferCore* core, int64_t amount)
{
    core->currentDelay += amount;
    for (JitterFrameNode* node = core->head; node; node = node->next) node->frame.playTime += amount;
}

bool NeedsToGrow(const JitterBufferCore* core)
{
    return IsEmpty(core) || core->currentDelay - core->queuedDuration > core->head->frame.duration;
}

void GrowStep(JitterBufferCore* core, int64_t frameDuration)
{
    if (core->getCount < core->lastGrowCount + core->settings.growInterval) return;
    if (core->currentDelay + frameDuration <= core->settings.maximumDelay) Shift(core, frameDuration);
    core->lastGrowCount = core->getCount;
}

void ShrinkStep(JitterBufferCore* core)
{
    if (core->getCount < core->lastShrinkCount + core->settings.shrinkInterval) return;
    const int64_t step = IsEmpty(core) ? kDefaultFrameDuration : core->head->frame.duration;
    if (core->currentDelay - step >= core->settings.minimumDelay) Shift(core, -step);
    core->lastShrinkCount = core->getCount;
}

enum class Insert { Done, Rebase };

Insert TryInsert(JitterBufferCore* core, JitterFrameNode* node)
{
    const int64_t t = node->frame.timestamp + core->offset + core->currentDelay;
    const int64_t d = node->frame.duration;
    if (t < core->playoutPosition || t > core->playoutPosition + core->currentDelay + core->settings.tolerance)
        return Insert::Rebase;
    if (t > core->playoutPosition + core->currentDelay) core->excess = true;

    JitterFrameNode* before = core->tail;
    while (before && before->frame.playTime > t) before = before->previous;
    if (before) {
        const JitterFrame& f = before->frame;
        if (t == f.playTime || t < f.playTime + f.duration) return Insert::Rebase;
        if (before->next && t + d > before->next->frame.playTime) return Insert::Rebase;
    }
    node->frame.playTime = t;
    node->previous = before;
    node->next = before ? before->next : core->head;
    (node->next ? node->next->previous : core->tail) = node;
    (before ? before->next : core->head) = node;
    core->queuedDuration += d;
    return Insert::Done;
}

}  // namespace

void jitter_core_init(JitterBufferCore* core, int64_t minimum, int64_t maximum, int64_t starting, int64_t tolerance,
                      int32_t growInterval, int32_t shrinkInterval)
{
    jitter_core_clear(core);
    JitterSettings s;
    s.minimumDelay = std::max(minimum, kFloorMinimumDelay);
    s.maximumDelay = maximum < s.minimumDelay ? std::max(s.minimumDelay, kDefaultMaximumDelay) : maximum;
    s.startingDelay = starting;
    if (starting < s.minimumDelay || starting > s.maximumDelay)
        s.startingDelay = (s.minimumDelay > kDefaultStartingDelay || s.maximumDelay < kDefaultStartingDelay)
                              ? s.maximumDelay
                              : kDefaultStartingDelay;
    s.tolerance = tolerance <= 0 ? kDefaultTolerance : tolerance;
    s.growInterval = growInterval <= 0 ? kDefaultGrowInterval : growInterval;
    s.shrinkInterval = shrinkInterval <= 0 ? kDefaultShrinkInterval : shrinkInterval;
    JitterFrameNode* const spare = core->spare;
    const int spareCount = core->spareCount;
    *core = JitterBufferCore{};
    core->spare = spare;
    core->spareCount = spareCount;
    core->settings = s;
    core->currentDelay = s.startingDelay;
    core->state = resizer_state_shrinking;
}

void jitter_core_clear(JitterBufferCore* core)
{
    JitterFrameNode* node = core->head;
    while (node) {
        JitterFrameNode* next = node->next;
        Recycle(core, node);
        node = next;
    }
    core->head = core->tail = nullptr;
    core->queuedDuration = 0;
}

void jitter_core_release(JitterBufferCore* core)
{
    jitter_core_clear(core);
    while (core->spare) {
        JitterFrameNode* next = core->spare->next;
        delete core->spare;
        core->spare = next;
    }
    core->spareCount = 0;
}

int jitter_core_put(JitterBufferCore* core, void* data, int64_t duration, int64_t timestamp, int64_t now, bool first)
{
    if (first) StartTimeBase(core, timestamp, now);
    JitterFrameNode* node = NewNode(core);
    node->frame.data = data;
    node->frame.timestamp = timestamp;
    node->frame.duration = duration;

    // At most two tries: after a re-base the frame lands right after the tail (or on a fresh time
    // base); if even that does not fit, the frame is refused rather than looping.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (TryInsert(core, node) == Insert::Done) return kJitterQueued;
        if (IsEmpty(core)) {
            StartTimeBase(core, timestamp, now);
            continue;
        }
        const JitterFrame& tail = core->tail->frame;
        const int64_t gap = timestamp - (tail.timestamp + tail.duration);
        // A duplicate, an overlapping or a late frame.
        if (gap > -core->settings.tolerance && gap < core->settings.tolerance) break;
        // The sender jumped in time: follow it.
        core->offset -= gap;
        for (JitterFrameNode* n = core->head; n; n = n->next) n->frame.timestamp += gap;
    }
    Recycle(core, node);
    return kJitterRefused;
}

int jitter_core_get(JitterBufferCore* core, JitterFrame* out, int64_t now, int64_t frameDuration)
{
    if (core->playoutPosition > now) return kJitterNothingDue;
    if (IsEmpty(core)) {
        core->playoutPosition += frameDuration;
        GrowStep(core, frameDuration);
        ++core->getCount;
        return kJitterFrameMissing;
    }
    core->state(core, frameDuration);
    ++core->getCount;
    core->excess = false;
    const JitterFrame& head = core->head->frame;
    if (now > head.playTime + head.duration) {
        TakeHead(core, out, true);
        return kJitterFrameLate;
    }
    if (now < head.playTime) {
        core->playoutPosition += frameDuration;
        return kJitterFrameMissing;
    }
    TakeHead(core, out, true);
    return kJitterFrameDue;
}

int jitter_core_get_any(JitterBufferCore* core, JitterFrame* out)
{
    if (IsEmpty(core)) return kJitterNothingDue;
    TakeHead(core, out, false);
    return kJitterFrameDue;
}

void resizer_state_nochange(JitterBufferCore* core, int64_t frameDuration)
{
    if (NeedsToGrow(core)) {
        GrowStep(core, frameDuration);
        core->state = resizer_state_growing;
    } else if (core->excess) {
        ShrinkStep(core);
        core->excess = false;
        core->state = resizer_state_shrinking;
    }
}

void resizer_state_growing(JitterBufferCore* core, int64_t frameDuration)
{
    core->excess = false;
    if (NeedsToGrow(core))
        GrowStep(core, frameDuration);
    else
        core->state = resizer_state_nochange;
}

void resizer_state_shrinking(JitterBufferCore* core, int64_t frameDuration)
{
    if (NeedsToGrow(core)) {
        GrowStep(core, frameDuration);
        core->state = resizer_state_growing;
    } else {
        ShrinkStep(core);
    }
}

bool jitter_core_is_consistent(const JitterBufferCore* core)
{
    int64_t queued = 0;
    const JitterFrameNode* previous = nullptr;
    for (const JitterFrameNode* node = core->head; node; node = node->next) {
        if (node->previous != previous) return false;
        if (previous && previous->frame.playTime > node->frame.playTime) return false;
        queued += node->frame.duration;
        previous = node;
    }
    return previous == core->tail && queued == core->queuedDuration &&
           core->currentDelay >= core->settings.minimumDelay && core->currentDelay <= core->settings.maximumDelay;
}
