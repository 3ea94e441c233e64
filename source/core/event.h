// An event object that knows which callback entry to call.
#pragma once

#include "core/engine_types.h"

namespace vlm {

// Posted as EVENT_OBJECT; the dispatcher calls Fire on the GUI thread, then deletes it.
class IEvent {
public:
    virtual ~IEvent() = default;
    // Calls its entry with the arguments it stored; the result is ignored.
    virtual long Fire(CallManagerCallbacks* callbacks) = 0;
};

}  // namespace vlm
