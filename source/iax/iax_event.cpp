// IAX2 core events: allocation and freeing.
#include "iax/iax_event.h"

#include <new>

iax2_event* iax_event_new(iax2_session* session, int32_t type, int payload)
{
    auto* event = new (std::nothrow) iax2_event{};
    if (!event)
        return nullptr;
    if (payload > 0) {
        // One byte more than the payload, zeroed: the element parser and text
        // readers rely on a terminator after the copy.
        event->data = new (std::nothrow) unsigned char[static_cast<size_t>(payload) + 1]();
        if (!event->data) {
            delete event;
            return nullptr;
        }
    }
    event->session = session;
    event->type = type;
    return event;
}

void iax_event_free(iax2_event* event)
{
    if (!event)
        return;
    delete[] event->data;
    delete event;
}
