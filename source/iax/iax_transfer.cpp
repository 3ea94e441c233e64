// IAX2 call transfer in both roles: the bridge that joins two calls, and the call that is moved.
#include "iax/iax_transfer.h"

#include <cstring>
#include <vector>

#include "core/log.h"
#include "iax/iax_core.h"
#include "iax/iax_event.h"
#include "iax/iax_frame.h"
#include "iax/iax_ies.h"
#include "iax/iax_protocol.h"
#include "iax/iax_sched.h"
#include "iax/iax_send.h"
#include "iax/iax_session.h"

namespace {

// The round-trip estimate a rebound session starts from, as a new one does.
constexpr int kInitialPingMs = 30;

int AdvanceTransferId(int id)
{
    return id >= IAX_MAX_CALLNO ? 1 : id + 1;
}

// TXREQ naming `target` at `target_callno`.
int SendTxreq(iax2_session* s, const sockaddr_in* target, int target_callno, int id)
{
    iax2_ie_buffer ies{};
    iax_ie_put_addr(&ies, IAX_IE_APPARENT_ADDR, target);
    iax_ie_put_u16(&ies, IAX_IE_CALLNO, static_cast<uint16_t>(target_callno));
    iax_ie_put_u32(&ies, IAX_IE_TRANSFERID, static_cast<uint32_t>(id));
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_TXREQ, 0, ies.data, ies.used, -1);
}

int SendViaTransferWithId(iax2_session* s, int command)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_u32(&ies, IAX_IE_TRANSFERID, static_cast<uint32_t>(s->transfer_ident));
    return iax_send_via_transfer(s, IAX_FRAME_IAX, static_cast<uint32_t>(command), 0, ies.data, ies.used);
}

}  // namespace

int iax_tx_transfer(iax2_session* s, const char* target)
{
    if (!s || !target)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_text(&ies, IAX_IE_CALLED_NUMBER, target);
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_TRANSFER, 0, ies.data, ies.used, -1);
}

int iax_bridge_transfer(iax2_session* s0, iax2_session* s1)
{
    if (!s0 || !s1 || s0 == s1)
        return -1;
    iax2_core* core = iax_core();
    int id = core->transfer_id;
    s0->transfer_addr = s1->peer_addr;
    s1->transfer_addr = s0->peer_addr;
    s0->transfer_state = IAX_TRANSFER_REQUESTED;
    s1->transfer_state = IAX_TRANSFER_REQUESTED;
    s0->transfer_callno = s0->peer_callno;
    s1->transfer_callno = s1->peer_callno;
    s0->transfer_ident = id;
    s1->transfer_ident = id;
    s0->other_leg_callno = s1->callno;
    s1->other_leg_callno = s0->callno;
    core->transfer_id = AdvanceTransferId(id);
    KQ_DEBUG("iax_bridge_transfer: joining calls " << s0->callno << " and " << s1->callno << ", transfer " << id);
    if (SendTxreq(s0, &s1->peer_addr, s1->peer_callno, id) < 0)
        return -1;
    if (SendTxreq(s1, &s0->peer_addr, s0->peer_callno, id) < 0)
        return -1;
    return 0;
}

int iax_tx_txreq(iax2_session* s)
{
    if (!s)
        return -1;
    return SendTxreq(s, &s->peer_addr, s->peer_callno, iax_core()->transfer_id);
}

int iax_tx_txrel(iax2_session* s, int callno)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_u16(&ies, IAX_IE_CALLNO, static_cast<uint16_t>(callno));
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_TXREL, 0, ies.data, ies.used, -1);
}

int iax_tx_txcnt(iax2_session* s) { return SendViaTransferWithId(s, IAX_COMMAND_TXCNT); }
int iax_tx_txacc(iax2_session* s) { return SendViaTransferWithId(s, IAX_COMMAND_TXACC); }

int iax_tx_txrej(iax2_session* s)
{
    if (!s)
        return -1;
    // Sent once: it ends a target that never answered, and if it were kept
    // for retries, its own lack of an answer would send another, without end.
    return iax_send_frame(s, IAX_FRAME_IAX, IAX_COMMAND_TXREJ, 0, nullptr, 0, 0, 1, 1, 0, 0);
}

int iax_tx_txready(iax2_session* s)
{
    if (!s)
        return -1;
    iax2_ie_buffer ies{};
    iax_ie_put_u32(&ies, IAX_IE_TRANSFERID, static_cast<uint32_t>(s->transfer_ident));
    return iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_TXREADY, 0, ies.data, ies.used, -1);
}

int iax_tx_txrel_rebind(iax2_session* s, int callno)
{
    if (!s)
        return -1;
    int result = iax_tx_txrel(s, callno);
    iax_session_rebind(s, callno, 0, 1);
    return result;
}

void iax_transfer_clear(iax2_session* s)
{
    if (!s)
        return;
    s->transfer_addr = sockaddr_in{};
    s->transfer_state = IAX_TRANSFER_NONE;
    s->other_leg_callno = 0;
}

void iax_session_rebind(iax2_session* s, int peer_callno, int switch_address, int keep_seqnos)
{
    if (!s)
        return;
    s->peer_callno = peer_callno;
    if (switch_address) {
        s->peer_addr = s->transfer_addr;
        iax_transfer_clear(s);
        s->tx_voice_format = -1;
        // Mini frames of the new peer mean nothing until its first full voice frame.
        s->rx_voice_format = 0;
    }
    s->time_base = timeval{};
    s->jitter = 0;
    if (!keep_seqnos) {
        s->oseqno = 0;
        s->iseqno = 0;
        s->iseqno_sent = 0;
    }
    s->last_tx_ts = 0;
    s->last_rx_ts = 0;
    s->ping_ms = kInitialPingMs;
    iax_cancel_retransmits(s);
}

int iax_transfer_ready(iax2_session* s)
{
    iax_session_rebind(s, s->peer_callno, 0, 1);
    s->transfer_state = IAX_TRANSFER_READY;
    iax2_session* other = iax_session_by_callno(s->other_leg_callno);
    if (!other || other == s || other->transfer_state != IAX_TRANSFER_READY)
        return 0;
    int remembered = s->peer_callno;
    iax_tx_txrel_rebind(s, other->peer_callno);
    iax_tx_txrel_rebind(other, remembered);
    KQ_DEBUG("iax_poll: calls " << s->callno << " and " << other->callno << " are joined");
    return 1;
}

iax2_session* iax_find_transfer_target(const unsigned char* datagram, size_t length, const sockaddr_in* source,
                                       int source_callno, int dest_callno)
{
    iax2_full_header h;
    if (!datagram || !source || iax_read_full_header(datagram, length, &h) != 0)
        return nullptr;
    if (h.frame_type != IAX_FRAME_IAX || iax_unpack_subclass(h.packed_subclass) != IAX_COMMAND_TXCNT ||
        length <= IAX_FULL_HEADER_LEN)
        return nullptr;
    // The parser writes terminators into its list and needs one byte more.
    std::vector<unsigned char> list(datagram + IAX_FULL_HEADER_LEN, datagram + length);
    list.push_back(0);
    iax2_ies ies;
    if (iax_ie_parse(&ies, list.data(), static_cast<int>(length - IAX_FULL_HEADER_LEN)) != 0 || ies.transferid == 0)
        return nullptr;
    for (iax2_session* s = iax_core()->session_list; s; s = s->next) {
        if (s->transfer_state != IAX_TRANSFER_NONE && static_cast<uint32_t>(s->transfer_ident) == ies.transferid &&
            s->callno == dest_callno && s->transfer_callno == source_callno) {
            s->transfer_addr = *source;
            return s;
        }
    }
    return nullptr;
}

iax_disposition iax_receive_transfer(iax2_session* s, iax2_event* event, const sockaddr_in* source)
{
    const iax2_ies& ies = event->ies;
    switch (event->subclass) {
    case IAX_COMMAND_TXREQ:
        if (!ies.apparent_addr || ies.apparent_addr_len != IAX_APPARENT_ADDR_LEN)
            return IAX_FRAME_DROPPED;
        s->tx_voice_format = -1;
        static_assert(sizeof s->transfer_addr == IAX_APPARENT_ADDR_LEN);
        std::memcpy(&s->transfer_addr, ies.apparent_addr, IAX_APPARENT_ADDR_LEN);
        s->transfer_addr.sin_family = AF_INET;
        s->transfer_state = IAX_TRANSFER_REQUESTED;
        s->transfer_callno = ies.callno;
        s->transfer_ident = static_cast<int>(ies.transferid);
        iax_tx_txcnt(s);
        return IAX_FRAME_DROPPED;
    case IAX_COMMAND_TXCNT:
        if (s->transfer_state != IAX_TRANSFER_NONE) {
            s->transfer_addr = *source;
            iax_tx_txacc(s);
        }
        return IAX_FRAME_DROPPED;
    case IAX_COMMAND_TXACC:
        if (s->transfer_state != IAX_TRANSFER_NONE) {
            iax_cancel_retransmits(s);
            s->transfer_state = IAX_TRANSFER_ACCEPTED;
            iax_tx_txready(s);
        }
        return IAX_FRAME_DROPPED;
    case IAX_COMMAND_TXREADY:
        if (!iax_transfer_ready(s))
            return IAX_FRAME_DROPPED;
        event->type = IAX_EV_TXREADY;
        return IAX_FRAME_AT_ONCE;
    case IAX_COMMAND_TXREL:
        if (s->transfer_state != IAX_TRANSFER_NONE)
            iax_session_rebind(s, ies.callno, 1, 0);
        else
            iax_session_rebind(s, s->peer_callno, 0, 1);
        KQ_DEBUG("iax_poll: call " << s->callno << " now speaks to call " << s->peer_callno);
        event->type = IAX_EV_TRANSFERRED;
        return IAX_FRAME_QUEUED;
    case IAX_COMMAND_TXREJ:
        iax_transfer_clear(s);
        event->type = IAX_EV_TXREJ;
        return IAX_FRAME_AT_ONCE;
    default:
        return IAX_FRAME_DROPPED;
    }
}
