// IAX2 scheduler: frames awaiting acknowledgement and events awaiting delivery, ordered by due time.
#pragma once

#include <sys/time.h>

#include <cstdint>

struct iax2_session;
struct iax2_event;

// An outgoing full frame kept until it is acknowledged or given up.
struct iax2_frame {
    iax2_session* session;  // null once the session has ended
    int frame_type;
    uint32_t subclass;
    int dest_callno;
    int wire_len;
    int retries;            // checks left; -1 once acknowledged or cancelled
    uint32_t ts;
    int retry_ms;
    uint8_t oseqno;
    uint8_t iseqno;
    int via_transfer;
    int final;
    int samples;
    unsigned char* wire;    // header and payload as sent
};

using iax_sched_callback = void (*)(void* argument);

// Exactly one of event, frame and callback is set.
struct iax2_sched_entry {
    timeval due;
    iax2_event* event;
    iax2_frame* frame;
    iax_sched_callback callback;
    void* argument;
    iax2_sched_entry* next;
};

// Queues an entry due `ms` from now, after every entry due earlier or at the
// same time; -1 when nothing is given or memory runs out.
int iax_sched_insert(iax2_event* event, iax2_frame* frame, iax_sched_callback callback, void* argument, int ms);
// Unlinks and returns the head when it is due by `now`, else null.
iax2_sched_entry* iax_sched_take_due(const timeval* now);
// Unlinks (and frees) entries matching all four; with `all` 0 stops after the
// first and returns -1, otherwise returns 0. The entries' contents are not freed.
int iax_sched_remove(iax2_event* event, iax2_frame* frame, iax_sched_callback callback, void* argument, int all);
// Milliseconds until the next entry is due (at least 0), -1 for an empty queue.
int iax_ms_to_next();
// Marks every queued frame of the session as needing no more sends.
void iax_cancel_retransmits(iax2_session* session);
// Queues an event for the next poll; a voice event also sets the session's
// last received timestamp.
int iax_queue_event(iax2_event* event, uint32_t ts);

void iax_frame_free(iax2_frame* frame);
