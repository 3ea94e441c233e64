// Engine event records of the IAX2 side, as the GUI's callback entries expect them.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/appl_event_queue.h"

namespace iaxevents {

// A record of `type` whose first cell is `handle`, the second an integer
// (codes, codec ids, flags, DTMF keys); the queue owns it once posted. A null
// queue (an object made without one) posts nothing.
inline void Post(ApplEventQueue* queue, ApplEventType type, uint64_t handle, int32_t value = 0)
{
    if (!queue)
        return;
    auto* record = new sMessageData_tag{};
    record->type = type;
    record->a1 = handle;
    record->a2 = cell::Pair(value, 0);
    queue->PostMessage(record);
}

// A record of `type` with `handle` and a copy of `text` (URL and text received).
inline void PostText(ApplEventQueue* queue, ApplEventType type, uint64_t handle, std::string_view text)
{
    if (!queue)
        return;
    auto* record = new sMessageData_tag{};
    record->type = type;
    record->a1 = handle;
    record->a2 = cell::Text(text);
    queue->PostMessage(record);
}

inline void PostRegistrationError(ApplEventQueue* queue, uint64_t account, int32_t state, int32_t code)
{
    if (!queue)
        return;
    auto* record = new sMessageData_tag{};
    record->type = EVENT_REGISTRATION_ERROR;
    record->a1 = account;
    record->a2 = cell::Pair(state, code);
    queue->PostMessage(record);
}

}  // namespace iaxevents
