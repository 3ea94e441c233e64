// The event records the fax units post about a call.
#pragma once

#include <cstdint>

class ApplEventQueue;

// A record of `type` with the call handle and one value, every other field
// zero; nothing without a queue. Any thread: the queue is thread-safe.
void PostFaxCallEvent(ApplEventQueue* queue, uint32_t type, uint64_t call, uint64_t value = 0);
