// IAX2 protocol core: the socket, datagram dispatch, acknowledgement, retries and the poll.
#include "iax/iax_core.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "iax/iax_crypt.h"
#include "iax/iax_frame.h"
#include "iax/iax_ies.h"
#include "iax/iax_send.h"
#include "iax/iax_signalling.h"
#include "iax/iax_transfer.h"

namespace {

// Retry delays of frames towards a transfer target grow no further: the
// target is being tried out, not relied on.
constexpr int kMaxTransferRetryMs = 1000;
constexpr int kMaxRetryMs = 4000;
// Each unanswered check multiplies the delay by this.
constexpr int kRetryBackoff = 4;

iax2_core g_processCore;
iax2_core* g_core = &g_processCore;

void SystemClock(timeval* now)
{
    ::gettimeofday(now, nullptr);
}

bool IsIax(const iax2_full_header& h, uint32_t subclass, std::initializer_list<int> commands)
{
    if (h.frame_type != IAX_FRAME_IAX)
        return false;
    for (int c : commands)
        if (subclass == static_cast<uint32_t>(c))
            return true;
    return false;
}

// The retry step of a queued frame whose entry is due; a frame never
// acknowledged yields the time-out event of its session.
iax2_event* RetryFrame(iax2_frame* frame)
{
    iax2_session* session = frame->session;
    if (frame->retries < 0) {
        if (frame->final && session)
            iax_session_destroy(session);
        iax_frame_free(frame);
        return nullptr;
    }
    if (frame->retries == 0) {
        int viaTransfer = frame->via_transfer;
        int final = frame->final;
        iax_frame_free(frame);
        if (!session)
            return nullptr;
        if (viaTransfer) {
            KQ_DEBUG("iax_poll: the transfer target of call " << session->callno << " never answered");
            iax_tx_txrej(session);
            return nullptr;
        }
        if (final) {
            iax_session_destroy(session);
            return nullptr;
        }
        KQ_DEBUG("iax_poll: no acknowledgement on call " << session->callno << ", giving up");
        iax2_event* timeout = iax_event_new(session, IAX_EV_TIMEOUT, 0);
        return timeout ? iax_deliver(timeout) : nullptr;
    }
    frame->retries -= 1;
    int cap = frame->via_transfer ? kMaxTransferRetryMs : kMaxRetryMs;
    frame->retry_ms = frame->retry_ms > cap / kRetryBackoff ? cap : frame->retry_ms * kRetryBackoff;
    frame->wire[2] |= 0x80;  // the R bit: this is a retransmission
    iax_resend_frame(frame);
    if (iax_sched_insert(nullptr, frame, nullptr, nullptr, frame->retry_ms) != 0)
        iax_frame_free(frame);
    return nullptr;
}

// The implicit acknowledgement a received ISeqno carries: every frame of ours
// below it that the peer had not yet acknowledged is done.
void AcknowledgeUpTo(iax2_session* s, uint8_t iseqno)
{
    uint8_t reach = static_cast<uint8_t>(iseqno - s->peer_acked);
    uint8_t window = static_cast<uint8_t>(s->oseqno - s->peer_acked);
    if (reach == 0 || reach > window)
        return;
    for (iax2_sched_entry* e = iax_core()->sched_q; e; e = e->next) {
        iax2_frame* f = e->frame;
        if (f && f->session == s && static_cast<uint8_t>(f->oseqno - s->peer_acked) < reach)
            f->retries = -1;
    }
    s->peer_acked = iseqno;
}

// A full frame of an encrypted session that is only the 12 bytes of an ACK:
// peers acknowledge in the clear before they have the key.
bool BareAck(const unsigned char* datagram, size_t length)
{
    return length == IAX_FULL_HEADER_LEN && datagram[10] == IAX_FRAME_IAX &&
           iax_unpack_subclass(datagram[11]) == IAX_COMMAND_ACK;
}

iax2_event* ReceiveFull(unsigned char* datagram, size_t length, const sockaddr_in* source)
{
    iax2_full_header h;
    if (iax_read_full_header(datagram, length, &h) != 0)
        return nullptr;
    uint32_t subclass = iax_unpack_subclass(h.packed_subclass);
    // Only a frame that opens a dialogue may make a session; anything else
    // for an unknown call is dropped.
    bool opens = IsIax(h, subclass, {IAX_COMMAND_NEW, IAX_COMMAND_POKE});
    iax2_session* headBefore = iax_core()->session_list;
    iax2_session* s = iax_lookup_session(source, h.source_callno, h.dest_callno, opens ? 1 : 0);
    if (!s)
        s = iax_find_transfer_target(datagram, length, source, h.source_callno, h.dest_callno);
    if (!s)
        return nullptr;
    // A session this very frame made is ended again when the frame comes to
    // nothing: the owner would never hear of it, and it would hold one of
    // the peer's few inbound places for good.
    bool created = s != headBefore && s == iax_core()->session_list;
    if (created && IsIax(h, subclass, {IAX_COMMAND_POKE}))
        s->made_by_poke = 1;

    if (s->encrypted) {
        // Whoever knows the call numbers could otherwise talk into an
        // encrypted call in the clear: what does not decrypt is dropped.
        int decrypted = static_cast<int>(length);
        if (iax_decrypt_datagram(s, datagram, &decrypted) == 0) {
            length = static_cast<size_t>(decrypted);
            if (iax_read_full_header(datagram, length, &h) != 0)
                return nullptr;
            subclass = iax_unpack_subclass(h.packed_subclass);
        } else if (!BareAck(datagram, length)) {
            KQ_DEBUG("iax_poll: dropping a datagram of encrypted call " << s->callno << " that does not decrypt");
            return nullptr;
        }
    }

    int payloadLength = static_cast<int>(length - IAX_FULL_HEADER_LEN);
    const unsigned char* payload = datagram + IAX_FULL_HEADER_LEN;
    iax2_event* event = iax_event_new(s, IAX_EV_OTHER, payloadLength);
    if (!event) {
        if (created)
            iax_session_destroy(s);
        return nullptr;
    }
    event->frame_type = h.frame_type;
    event->subclass = subclass;
    event->ts = h.ts;

    if (h.frame_type == IAX_FRAME_IAX && h.ts > s->last_rx_ts &&
        !IsIax(h, subclass, {IAX_COMMAND_ACK, IAX_COMMAND_PONG, IAX_COMMAND_LAGRP}))
        s->last_rx_ts = h.ts;

    if (iax_same_address(source, &s->peer_addr) && !IsIax(h, subclass, {IAX_COMMAND_INVAL}))
        AcknowledgeUpTo(s, h.iseqno);

    if (h.oseqno == s->iseqno) {
        if (!IsIax(h, subclass, {IAX_COMMAND_ACK, IAX_COMMAND_INVAL, IAX_COMMAND_VNAK, IAX_COMMAND_TXCNT,
                                 IAX_COMMAND_TXACC}))
            s->iseqno = static_cast<uint8_t>(s->iseqno + 1);
    } else if (s->iseqno == 0 && IsIax(h, subclass, {IAX_COMMAND_TXCNT, IAX_COMMAND_TXACC, IAX_COMMAND_TXREADY,
                                                      IAX_COMMAND_TXREL})) {
        if (IsIax(h, subclass, {IAX_COMMAND_TXREADY, IAX_COMMAND_TXREL}))
            s->iseqno = 1;
    } else if (IsIax(h, subclass, {IAX_COMMAND_ACK, IAX_COMMAND_INVAL, IAX_COMMAND_VNAK, IAX_COMMAND_TXCNT,
                                   IAX_COMMAND_TXACC, IAX_COMMAND_TXREADY, IAX_COMMAND_TXREL})) {
        // Processed without touching the expected number.
    } else {
        // Sequence numbers wrap: a frame up to half the space ahead is early
        // (ask for what is missing), anything else a duplicate of one we took.
        bool ahead = static_cast<uint8_t>(h.oseqno - s->iseqno) < 128;
        if (ahead)
            iax_send_immediate(s, IAX_FRAME_IAX, IAX_COMMAND_VNAK, 0, nullptr, 0, s->iseqno);
        else
            iax_send_immediate(s, IAX_FRAME_IAX, IAX_COMMAND_ACK, h.ts, nullptr, 0, h.iseqno);
        iax_event_free(event);
        if (created)
            iax_session_destroy(s);
        return nullptr;
    }

    // These two change where the session sends: their ACK goes first, to
    // where they came from.
    if (IsIax(h, subclass, {IAX_COMMAND_TXREADY, IAX_COMMAND_TXREL}))
        iax_send_immediate(s, IAX_FRAME_IAX, IAX_COMMAND_ACK, h.ts, nullptr, 0, h.iseqno);

    iax_disposition disposition = iax_frame_to_event(s, event, payload, payloadLength, source);

    // Whatever became of the frame, it was received: acknowledge it unless a
    // frame we just sent already carried the new ISeqno.
    if (iax_session_listed(s) && s->iseqno_sent != s->iseqno)
        iax_send_immediate(s, IAX_FRAME_IAX, IAX_COMMAND_ACK, h.ts, nullptr, 0, h.iseqno);

    switch (disposition) {
    case IAX_FRAME_AT_ONCE:
        return iax_deliver(event);
    case IAX_FRAME_QUEUED:
        if (iax_queue_event(event, event->ts) != 0)
            iax_event_free(event);
        return nullptr;
    case IAX_FRAME_DROPPED:
        break;
    }
    iax_event_free(event);
    if (created)
        iax_session_destroy(s);
    return nullptr;
}

iax2_event* ReceiveMini(unsigned char* datagram, size_t length, const sockaddr_in* source)
{
    iax2_mini_header h;
    if (iax_read_mini_header(datagram, length, &h) != 0)
        return nullptr;
    iax2_session* s = iax_lookup_session(source, h.source_callno, 0, 0);
    if (!s)
        return nullptr;
    if (s->encrypted) {
        int decrypted = static_cast<int>(length);
        if (iax_decrypt_datagram(s, datagram, &decrypted) != 0)
            return nullptr;
        length = static_cast<size_t>(decrypted);
        if (iax_read_mini_header(datagram, length, &h) != 0)
            return nullptr;
    }
    if (s->rx_voice_format <= 0)
        return nullptr;
    int payloadLength = static_cast<int>(length - IAX_MINI_HEADER_LEN);
    iax2_event* event = iax_event_new(s, IAX_EV_VOICE, payloadLength);
    if (!event)
        return nullptr;
    event->subclass = static_cast<uint32_t>(s->rx_voice_format);
    event->ts = (s->last_rx_ts & 0xffff0000u) | h.ts;
    event->datalen = payloadLength;
    if (payloadLength > 0)
        std::memcpy(event->data, datagram + IAX_MINI_HEADER_LEN, static_cast<size_t>(payloadLength));
    if (iax_queue_event(event, event->ts) != 0)
        iax_event_free(event);
    return nullptr;
}

}  // namespace

iax2_core* iax_core()
{
    return g_core;
}

iax2_core* iax_core_use(iax2_core* core)
{
    iax2_core* previous = g_core;
    g_core = core ? core : &g_processCore;
    return previous;
}

void iax_core_set_clock(iax_clock_fn clock)
{
    g_core->clock = clock;
}

void iax_core_now(timeval* now)
{
    (g_core->clock ? g_core->clock : SystemClock)(now);
}

void* iax_core_set_wake(iax_wake_fn wake, void* argument)
{
    void* replaced = g_core->wake_argument;
    g_core->wake = wake;
    g_core->wake_argument = argument;
    return replaced;
}

void iax_core_clear()
{
    iax2_core* core = g_core;
    while (core->session_list)
        iax_session_destroy(core->session_list);
    while (iax2_sched_entry* e = core->sched_q) {
        core->sched_q = e->next;
        iax_event_free(e->event);
        iax_frame_free(e->frame);
        delete e;
    }
}

int iax_core_open(int port)
{
    if (port == 0)
        port = IAX_DEFAULT_PORT;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(fd);
        return -1;
    }
    // Upwards from the requested port until one binds; past 65535 there is none.
    int bound = -1;
    for (int candidate = port; candidate <= 65535; ++candidate) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(candidate));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            bound = candidate;
            break;
        }
        KQ_WARNING("bind: " << std::strerror(errno));
    }
    if (bound < 0) {
        ::close(fd);
        return -1;
    }
    if (g_core->iax2_sock >= 0)
        ::close(g_core->iax2_sock);
    g_core->iax2_sock = fd;
    iax_core_clear();
    return bound;
}

void iax_core_close()
{
    if (g_core->iax2_sock >= 0)
        ::close(g_core->iax2_sock);
    g_core->iax2_sock = -1;
}

int iax_core_socket()
{
    return g_core->iax2_sock;
}

iax2_event* iax_deliver(iax2_event* event)
{
    if (!event)
        return nullptr;
    iax2_session* s = event->session;
    if (!s || !iax_session_listed(s)) {
        iax_event_free(event);
        return nullptr;
    }
    switch (event->type) {
    case IAX_EV_PING:
        iax_tx_pong(s, event->ts);
        iax_event_free(event);
        return nullptr;
    case IAX_EV_POKE:
        iax_tx_pong(s, event->ts);
        // Only the session the POKE opened ends with it: a POKE that names a
        // call of ours (a peer reusing its call number) leaves that call alone.
        if (s->made_by_poke)
            iax_session_destroy(s);
        iax_event_free(event);
        return nullptr;
    case IAX_EV_LAGRQ:
        iax_tx_lagrp(s, event->ts);
        iax_event_free(event);
        return nullptr;
    default:
        return event;
    }
}

iax2_event* iax_receive_datagram(unsigned char* datagram, size_t length, const sockaddr_in* source)
{
    if (!datagram || length == 0 || !source)
        return nullptr;
    if (datagram[0] & 0x80)
        return ReceiveFull(datagram, length, source);
    return ReceiveMini(datagram, length, source);
}

iax2_event* iax_poll_due()
{
    timeval now;
    iax_core_now(&now);
    while (iax2_sched_entry* entry = iax_sched_take_due(&now)) {
        iax2_event* result = nullptr;
        if (entry->event)
            result = iax_deliver(entry->event);
        else if (entry->frame)
            result = RetryFrame(entry->frame);
        else if (entry->callback)
            entry->callback(entry->argument);
        delete entry;
        if (result)
            return result;
    }
    return nullptr;
}

iax2_event* iax_poll(int blocking)
{
    if (iax2_event* due = iax_poll_due())
        return due;

    int fd = g_core->iax2_sock;
    if (fd < 0)
        return nullptr;
    if (blocking) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, iax_ms_to_next());
    }
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    ssize_t received = ::recvfrom(fd, g_core->rx_buffer, sizeof g_core->rx_buffer, 0,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received <= 0 || from.ss_family != AF_INET)
        return nullptr;
    sockaddr_in source;
    std::memcpy(&source, &from, sizeof source);
    return iax_receive_datagram(g_core->rx_buffer, static_cast<size_t>(received), &source);
}

void iax_release_event(iax2_event* event)
{
    if (!event)
        return;
    if (event->type == IAX_EV_HANGUP || event->type == IAX_EV_REJECT)
        iax_session_destroy(event->session);
    iax_event_free(event);
}
