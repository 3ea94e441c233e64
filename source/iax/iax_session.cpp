// IAX2 sessions: creation with a free call number, lookup of received datagrams, timestamps, and ending.
#include "iax/iax_session.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <new>

#include "core/log.h"
#include "iax/iax_core.h"
#include "iax/iax_event.h"
#include "iax/iax_protocol.h"
#include "iax/iax_sched.h"

namespace {

// A new session's round-trip estimate until PONGs refine it.
constexpr int kInitialPingMs = 30;
// Clock readings this close to the last timestamp are treated as jitter of the same moment.
constexpr int64_t kTimestampSkewMs = 240;
// Voice frames are counted at 8000 samples a second.
constexpr int kSamplesPerMs = 8;

bool IsZero(const timeval& t)
{
    return t.tv_sec == 0 && t.tv_usec == 0;
}

// Counts the inbound sessions of all peers and of `address`.
void CountInbound(const sockaddr_in* address, int* all, int* fromAddress)
{
    *all = 0;
    *fromAddress = 0;
    for (iax2_session* s = iax_core()->session_list; s; s = s->next) {
        if (!s->inbound)
            continue;
        ++*all;
        if (s->peer_addr.sin_addr.s_addr == address->sin_addr.s_addr)
            ++*fromAddress;
    }
}

}  // namespace

bool iax_same_address(const sockaddr_in* a, const sockaddr_in* b)
{
    return a->sin_addr.s_addr == b->sin_addr.s_addr && a->sin_port == b->sin_port;
}

bool iax_session_listed(const iax2_session* session)
{
    if (!session)
        return false;
    for (iax2_session* s = iax_core()->session_list; s; s = s->next)
        if (s == session)
            return true;
    return false;
}

iax2_session* iax_session_by_callno(int callno)
{
    if (callno == 0)
        return nullptr;
    for (iax2_session* s = iax_core()->session_list; s; s = s->next)
        if (s->callno == callno)
            return s;
    return nullptr;
}

iax2_session* iax_session_create()
{
    iax2_core* core = iax_core();
    // A number still held by a live session is skipped, so that two sessions
    // never share one after the counter wraps.
    int callno = 0;
    for (int tries = 0; tries < IAX_MAX_CALLNO; ++tries) {
        int candidate = core->call_no;
        core->call_no = candidate >= IAX_MAX_CALLNO ? 1 : candidate + 1;
        if (!iax_session_by_callno(candidate)) {
            callno = candidate;
            break;
        }
    }
    if (callno == 0)
        return nullptr;
    auto* session = new (std::nothrow) iax2_session{};
    if (!session)
        return nullptr;
    session->callno = callno;
    session->ping_ms = kInitialPingMs;
    session->next = core->session_list;
    core->session_list = session;
    return session;
}

void iax_session_destroy(iax2_session* session)
{
    iax2_core* core = iax_core();
    iax2_session** link = &core->session_list;
    while (*link && *link != session)
        link = &(*link)->next;
    if (!session || !*link)
        return;

    // Frames of the session stay queued until due, but forget the session so
    // that a later session at the same address is never touched by them.
    iax2_sched_entry** entry = &core->sched_q;
    while (*entry) {
        iax2_sched_entry* e = *entry;
        if (e->frame && e->frame->session == session) {
            e->frame->retries = -1;
            e->frame->session = nullptr;
        }
        if (e->event && e->event->session == session) {
            *entry = e->next;
            iax_event_free(e->event);
            delete e;
            continue;
        }
        entry = &e->next;
    }

    *link = session->next;
    EVP_CIPHER_CTX_free(session->enc_key);
    EVP_CIPHER_CTX_free(session->dec_key);
    delete session;
}

void iax_session_set_user_data(iax2_session* session, void* data)
{
    if (session)
        session->user_data = data;
}

void* iax_session_user_data(iax2_session* session)
{
    return session ? session->user_data : nullptr;
}

iax2_session* iax_lookup_session(const sockaddr_in* source, int source_callno, int dest_callno, int may_create)
{
    iax2_core* core = iax_core();
    for (iax2_session* s = core->session_list; s; s = s->next) {
        if (s->transfer_state != 0 && iax_same_address(source, &s->transfer_addr) && dest_callno == s->callno)
            return s;
        if (iax_same_address(source, &s->peer_addr) && dest_callno != 0 && dest_callno == s->callno) {
            if (s->peer_callno == 0)
                s->peer_callno = source_callno;
            return s;
        }
    }
    for (iax2_session* s = core->session_list; s; s = s->next) {
        if (s->transfer_state != 0 && iax_same_address(source, &s->transfer_addr) &&
            source_callno == s->peer_callno)
            return s;
        if (iax_same_address(source, &s->peer_addr) && source_callno == s->peer_callno)
            return s;
    }
    if (!may_create || dest_callno != 0)
        return nullptr;

    int all = 0;
    int fromAddress = 0;
    CountInbound(source, &all, &fromAddress);
    if (all >= IAX_MAX_INBOUND_SESSIONS || fromAddress >= IAX_MAX_INBOUND_SESSIONS_PER_ADDRESS) {
        KQ_DEBUG("iax_lookup_session: refusing a new session, " << fromAddress << " from this address, " << all
                                                                  << " inbound in all");
        return nullptr;
    }
    iax2_session* session = iax_session_create();
    if (!session)
        return nullptr;
    session->peer_addr = *source;
    session->peer_callno = source_callno;
    session->inbound = 1;
    return session;
}

uint32_t iax_session_timestamp(iax2_session* s, int frame_type, uint32_t ts, int samples)
{
    timeval now;
    iax_core_now(&now);
    if (IsZero(s->time_base))
        s->time_base = now;
    if (ts != 0)
        return ts;

    int64_t ms = (static_cast<int64_t>(now.tv_usec) - s->time_base.tv_usec) / 1000 +
                 (static_cast<int64_t>(now.tv_sec) - s->time_base.tv_sec) * 1000;
    if (ms < 0)
        ms = 0;

    if (frame_type == IAX_FRAME_VOICE) {
        int64_t step = samples / kSamplesPerMs;
        int64_t result;
        if (s->voice_pred_valid && std::llabs(ms - s->next_voice_ts) <= kTimestampSkewMs) {
            // Pull the clock a tenth of the way towards the frame grid, so that
            // voice timestamps stay on it while following the real clock.
            int64_t shiftMs = (ms - s->next_voice_ts) / 10;
            int64_t usec = s->time_base.tv_usec + shiftMs * 1000;
            int64_t sec = s->time_base.tv_sec;
            while (usec >= 1000000) {
                usec -= 1000000;
                ++sec;
            }
            while (usec < 0) {
                usec += 1000000;
                --sec;
            }
            s->time_base.tv_sec = static_cast<time_t>(sec);
            s->time_base.tv_usec = static_cast<suseconds_t>(usec);
            if (s->next_voice_ts == 0)
                s->next_voice_ts = static_cast<int>(ms);
            result = s->next_voice_ts;
        } else {
            result = step > 0 ? (ms + step - 1) / step * step : ms;
            // A frame at the clock's very first millisecond would get the
            // timestamp 0, which the sender refuses: a call's first frame, or
            // the first after a transfer restarted the clock, would be lost.
            // It takes the next slot of the grid instead.
            if (result == 0)
                result = step;
            s->next_voice_ts = static_cast<int>(result);
        }
        s->voice_pred_valid = 1;
        s->last_tx_ts = static_cast<uint32_t>(result);
        s->next_voice_ts += static_cast<int>(step);
        return static_cast<uint32_t>(result);
    }

    if (frame_type == IAX_FRAME_IAX)
        return static_cast<uint32_t>(ms) > s->last_tx_ts ? static_cast<uint32_t>(ms) : s->last_tx_ts + 3;

    uint32_t result = std::llabs(ms - static_cast<int64_t>(s->last_tx_ts)) <= kTimestampSkewMs
                          ? s->last_tx_ts + 3
                          : static_cast<uint32_t>(ms);
    s->last_tx_ts = result;
    return result;
}
