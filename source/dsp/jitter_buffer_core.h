// The jitter buffer's procedural core: a play-time ordered frame list, its time base and the
// grow/shrink state machine. Not locked: JitterBuffer serialises every call.
#pragma once

#include <cstdint>

// A frame handed back to the owner. `data` is the owner's; the buffer never frees it.
struct JitterFrame {
    void* data = nullptr;
    int64_t timestamp = 0;  // media time, ms
    int64_t duration = 0;   // ms
    int64_t playTime = 0;   // local time at which it is due, ms
};

struct JitterFrameNode {
    JitterFrame frame;
    JitterFrameNode* next = nullptr;
    JitterFrameNode* previous = nullptr;
};

struct JitterBufferCore;
using JitterResizerState = void (*)(JitterBufferCore* core, int64_t frameDuration);

// Delay limits and time-base tolerance, after clamping (all ms).
struct JitterSettings {
    int64_t minimumDelay = 0;
    int64_t maximumDelay = 0;
    int64_t startingDelay = 0;
    int64_t tolerance = 0;
    int32_t growInterval = 0;    // gets between two growing steps
    int32_t shrinkInterval = 0;  // gets between two shrinking steps
};

struct JitterBufferCore {
    JitterFrameNode* head = nullptr;  // earliest play time
    JitterFrameNode* tail = nullptr;
    JitterSettings settings;
    int64_t offset = 0;           // local time minus media time
    int64_t currentDelay = 0;
    int64_t playoutPosition = 0;  // local time up to which audio has been handed out
    JitterResizerState state = nullptr;
    int64_t queuedDuration = 0;
    bool excess = false;          // a frame arrived more than one delay ahead of the playout position
    int64_t getCount = 0;
    int64_t lastShrinkCount = 0;
    int64_t lastGrowCount = 0;
    // Nodes of frames already taken out, kept for the next frames so that a
    // steady stream does not go to the heap for each (a short list).
    JitterFrameNode* spare = nullptr;
    int spareCount = 0;
};

// Results of jitter_core_put.
enum { kJitterQueued = 0, kJitterRefused = 1 };
// Results of jitter_core_get and jitter_core_get_any.
enum { kJitterFrameDue = 0, kJitterFrameLate = 1, kJitterFrameMissing = 2, kJitterNothingDue = 3 };

// Clamps the settings (interval values <= 0 take the defaults) and sets up an empty core.
void jitter_core_init(JitterBufferCore* core, int64_t minimum, int64_t maximum, int64_t starting, int64_t tolerance,
                      int32_t growInterval = 0, int32_t shrinkInterval = 0);
// Drops every node (never the data) and empties the core.
void jitter_core_clear(JitterBufferCore* core);
// jitter_core_clear, and frees the nodes kept for reuse: before the core goes away.
void jitter_core_release(JitterBufferCore* core);

// Queues a frame; `first` takes the first-frame path (a new time base from this frame).
int jitter_core_put(JitterBufferCore* core, void* data, int64_t duration, int64_t timestamp, int64_t now, bool first);
int jitter_core_get(JitterBufferCore* core, JitterFrame* out, int64_t now, int64_t frameDuration);
int jitter_core_get_any(JitterBufferCore* core, JitterFrame* out);

// The resizing states, run once per get.
void resizer_state_nochange(JitterBufferCore* core, int64_t frameDuration);
void resizer_state_growing(JitterBufferCore* core, int64_t frameDuration);
void resizer_state_shrinking(JitterBufferCore* core, int64_t frameDuration);

// Consistency of the list (links, play-time order, queued duration); for tests and fuzzing.
bool jitter_core_is_consistent(const JitterBufferCore* core);
