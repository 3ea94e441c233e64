// IAX2 scheduler: one list ordered by due time, shared by retries and queued events.
#include "iax/iax_sched.h"

#include <new>

#include "iax/iax_core.h"
#include "iax/iax_event.h"

namespace {

// The largest delay iax_ms_to_next reports.
constexpr int64_t kFarAwayMs = 999999999;

bool NotLater(const timeval& a, const timeval& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec <= b.tv_usec);
}

}  // namespace

int iax_sched_insert(iax2_event* event, iax2_frame* frame, iax_sched_callback callback, void* argument, int ms)
{
    if (!event && !frame && !callback)
        return -1;
    auto* entry = new (std::nothrow) iax2_sched_entry{};
    if (!entry)
        return -1;
    if (ms < 0)
        ms = 0;
    timeval now;
    iax_core_now(&now);
    int64_t usec = static_cast<int64_t>(now.tv_usec) + static_cast<int64_t>(ms % 1000) * 1000;
    int64_t sec = static_cast<int64_t>(now.tv_sec) + ms / 1000;
    if (usec >= 1000000) {
        usec -= 1000000;
        ++sec;
    }
    entry->due.tv_sec = static_cast<time_t>(sec);
    entry->due.tv_usec = static_cast<suseconds_t>(usec);
    entry->event = event;
    entry->frame = frame;
    entry->callback = callback;
    entry->argument = argument;

    iax2_core* core = iax_core();
    iax2_sched_entry** link = &core->sched_q;
    while (*link && NotLater((*link)->due, entry->due))
        link = &(*link)->next;
    entry->next = *link;
    *link = entry;
    if (link == &core->sched_q && core->wake)
        core->wake(core->wake_argument);
    return 0;
}

iax2_sched_entry* iax_sched_take_due(const timeval* now)
{
    iax2_core* core = iax_core();
    iax2_sched_entry* head = core->sched_q;
    if (!head || !NotLater(head->due, *now))
        return nullptr;
    core->sched_q = head->next;
    head->next = nullptr;
    return head;
}

int iax_sched_remove(iax2_event* event, iax2_frame* frame, iax_sched_callback callback, void* argument, int all)
{
    iax2_sched_entry** link = &iax_core()->sched_q;
    while (*link) {
        iax2_sched_entry* e = *link;
        if (e->event == event && e->frame == frame && e->callback == callback && e->argument == argument) {
            *link = e->next;
            delete e;
            if (!all)
                return -1;
            continue;
        }
        link = &e->next;
    }
    return 0;
}

int iax_ms_to_next()
{
    iax2_sched_entry* e = iax_core()->sched_q;
    if (!e)
        return -1;
    timeval now;
    iax_core_now(&now);
    int64_t least = kFarAwayMs;
    for (; e; e = e->next) {
        int64_t left = (static_cast<int64_t>(e->due.tv_sec) - now.tv_sec) * 1000 +
                       (static_cast<int64_t>(e->due.tv_usec) - now.tv_usec) / 1000;
        if (left < least)
            least = left;
    }
    return least < 0 ? 0 : static_cast<int>(least);
}

void iax_cancel_retransmits(iax2_session* session)
{
    for (iax2_sched_entry* e = iax_core()->sched_q; e; e = e->next)
        if (e->frame && e->frame->session == session)
            e->frame->retries = -1;
}

int iax_queue_event(iax2_event* event, uint32_t ts)
{
    if (!event)
        return -1;
    if (event->type == IAX_EV_VOICE && event->session)
        event->session->last_rx_ts = ts;
    return iax_sched_insert(event, nullptr, nullptr, nullptr, 0);
}

void iax_frame_free(iax2_frame* frame)
{
    if (!frame)
        return;
    delete[] frame->wire;
    delete frame;
}
