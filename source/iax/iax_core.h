// IAX2 protocol core: the socket, the session list, the scheduler and the poll through which the owner takes events.
#pragma once

#include <netinet/in.h>
#include <sys/time.h>

#include <cstddef>

#include "iax/iax_event.h"
#include "iax/iax_protocol.h"
#include "iax/iax_sched.h"
#include "iax/iax_session.h"

// The time of day as the core reads it.
using iax_clock_fn = void (*)(timeval* now);
// Told (under the core lock) that an entry became the scheduler's first: an
// owner that sleeps until the next due entry must look again.
using iax_wake_fn = void (*)(void* argument);

// Everything the core keeps between calls. The core runs no thread and takes
// no lock: every call into it, from any thread, is made under the one core
// lock that its owner holds for the duration of that call.
struct iax2_core {
    int iax2_sock = -1;
    iax2_session* session_list = nullptr;  // newest first
    iax2_sched_entry* sched_q = nullptr;   // ordered by due time
    int call_no = 1;                       // the next session's call number
    int transfer_id = 1;                   // the next attended-transfer identifier
    iax_clock_fn clock = nullptr;          // null: the system's time of day
    iax_wake_fn wake = nullptr;            // null: nobody sleeps on the queue
    void* wake_argument = nullptr;
    unsigned char rx_buffer[IAX_MAX_DATAGRAM];
};

// The core the functions below work on: one per process, unless a test
// switches to another one (iax_core_use returns the one it replaces; null
// switches back to the process's own).
iax2_core* iax_core();
iax2_core* iax_core_use(iax2_core* core);

// Opens the UDP socket on `port` (0 means 4569) or the next port that binds;
// returns the bound port, or -1. Sessions and queued entries of an earlier
// opening are freed.
int iax_core_open(int port);
void iax_core_close();
int iax_core_socket();

// Frees every session and scheduler entry of the current core.
void iax_core_clear();

// Replaces the core's clock (null restores the system's); tests drive time with it.
void iax_core_set_clock(iax_clock_fn clock);
void iax_core_now(timeval* now);
// Sets who is told of a new first scheduler entry (null: nobody); returns
// the argument of the one it replaces.
void* iax_core_set_wake(iax_wake_fn wake, void* argument);

// The next event, or null. Handles at most one datagram per call; blocking
// waits for a datagram or the next due entry.
iax2_event* iax_poll(int blocking);
// What iax_poll does before it reads the socket: the next event a due entry
// gives (retries and queued events), or null. An owner that reads its
// datagrams itself (a registrar must see the requests no session exists for)
// hands them to iax_receive_datagram and polls only this.
iax2_event* iax_poll_due();
// Frees an event handed out by iax_poll; for hang-up and reject events it
// first ends the event's session.
void iax_release_event(iax2_event* event);

// Handles one received datagram as iax_poll does, including the delivery
// step; `datagram` may be rewritten in place.
iax2_event* iax_receive_datagram(unsigned char* datagram, size_t length, const sockaddr_in* source);

// The last step before an event leaves the core: frames the core answers
// itself (PING, POKE, LAGRQ) are answered here and yield null.
iax2_event* iax_deliver(iax2_event* event);
