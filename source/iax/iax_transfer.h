// IAX2 call transfer: blind TRANSFER, bridging two calls (TXREQ .. TXREL), being transferred, and rebinding.
#pragma once

#include <netinet/in.h>

#include <cstddef>

#include "iax/iax_signalling.h"

struct iax2_session;
struct iax2_event;

// Like the rest of the core: called on any thread, always under the owner's core lock.

// transfer_state values.
enum : int {
    IAX_TRANSFER_NONE = 0,
    IAX_TRANSFER_REQUESTED = 1,  // TXREQ sent by a bridge, or received
    IAX_TRANSFER_ACCEPTED = 2,   // TXACC received, TXREADY sent
    IAX_TRANSFER_READY = 3,      // TXREADY received by a bridge leg
};

// Asks the peer to send the call to `target` (TRANSFER with CALLED NUMBER).
int iax_tx_transfer(iax2_session* session, const char* target);
// Joins the peers of two sessions directly: each gets a TXREQ naming the
// other. 0, or -1 when a TXREQ could not be sent (the transfer fields of
// both sessions are set by then).
int iax_bridge_transfer(iax2_session* first, iax2_session* second);
// TXREL with CALLNO; the owner sends it with `transfer_callno` once a bridge is ready.
int iax_tx_txrel(iax2_session* session, int callno);
// One TXREQ naming the session's own peer, with the current transfer id.
int iax_tx_txreq(iax2_session* session);

// Towards the transfer target, TRANSFERID = `transfer_ident` (TXREJ: none).
int iax_tx_txcnt(iax2_session* session);
int iax_tx_txacc(iax2_session* session);
int iax_tx_txrej(iax2_session* session);
// TXREADY with TRANSFERID to the current peer.
int iax_tx_txready(iax2_session* session);
// TXREL with CALLNO, then the session speaks to that call number.
int iax_tx_txrel_rebind(iax2_session* session, int callno);

// A bridge leg reported ready: 1 when both legs are and the bridge was
// released (the caller hands out IAX_EV_TXREADY), else 0.
int iax_transfer_ready(iax2_session* session);
// Forgets a transfer in progress (the other leg keeps its fields).
void iax_transfer_clear(iax2_session* session);
// Makes `peer_callno` the session's peer call number; `switch_address` moves
// it to the transfer target, `keep_seqnos` keeps its sequence numbers. The
// clock restarts and queued frames are cancelled.
void iax_session_rebind(iax2_session* session, int peer_callno, int switch_address, int keep_seqnos);
// The session a TXCNT from an address no session knows belongs to, or null;
// that session's transfer target becomes `source`.
iax2_session* iax_find_transfer_target(const unsigned char* datagram, size_t length, const sockaddr_in* source,
                                       int source_callno, int dest_callno);

// What a received TXREQ, TXCNT, TXACC, TXREADY, TXREL or TXREJ does to its
// session, and which event (if any) `event` becomes. TXREADY and TXREL have
// been acknowledged already.
iax_disposition iax_receive_transfer(iax2_session* session, iax2_event* event, const sockaddr_in* source);
