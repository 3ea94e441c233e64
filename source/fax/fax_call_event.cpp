// The event records the fax units post about a call.
#include "fax/fax_call_event.h"

#include "core/appl_event_queue.h"
#include "core/appl_event_type.h"

void PostFaxCallEvent(ApplEventQueue* queue, uint32_t type, uint64_t call, uint64_t value)
{
    if (!queue)
        return;
    auto* record = new sMessageData_tag{};
    record->type = type;
    record->a1 = call;
    record->a2 = value;
    queue->PostMessage(record);
}
