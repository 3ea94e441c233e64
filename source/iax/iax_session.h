// IAX2 sessions: one per call leg or registration exchange, their call numbers and timestamps.
#pragma once

#include <netinet/in.h>
#include <sys/time.h>

#include <cstdint>

struct evp_cipher_ctx_st;
struct evp_pkey_st;

// An RSA key installed for authentication: kind 0 private, 1 public.
struct iax2_rsa_key {
    int kind;
    evp_pkey_st* key;  // owned by whoever installed it
};

// Allocated zeroed by iax_session_create; lives in the core's session list
// until iax_session_destroy. Touched only under the owner's core lock.
struct iax2_session {
    int quelched;          // no voice is sent while set
    int on_hold;
    char codec_prefs[32];  // CODEC PREFS of the last NEW received, terminated
    int codec_prefs_len;   // when non-zero an outgoing NEW carries codec_prefs
    int rx_voice_format;   // format of mini frames; 0 or less: none yet
    int tx_voice_format;   // -1 forces the next voice frame to be a full frame
    int capability;        // the call's format mask
    uint32_t last_rx_ts;   // gives received mini frames their upper 16 bits
    uint32_t last_tx_ts;
    int ping_ms;           // round-trip estimate; retry delays follow it
    int voice_pred_valid;
    int next_voice_ts;
    int refresh;
    sockaddr_in peer_addr;
    int callno;            // ours, 1..32767
    int peer_callno;       // 0 until learned
    uint8_t oseqno;        // sequence number of our next full frame
    uint8_t peer_acked;    // lowest of ours the peer has not acknowledged
    uint8_t iseqno;        // the one we expect next from the peer
    uint8_t iseqno_sent;   // ISeqno carried by our last full frame
    timeval time_base;     // zero until the first timestamp is needed
    char username[80];
    char secret[80];
    char challenge_text[12];
    int auth_tries;
    int auth_methods;
    int reg_kind;
    iax2_rsa_key rsa_key;
    int encrypted;
    unsigned char carry_block[32];
    evp_cipher_ctx_st* enc_key;  // freed with the session
    evp_cipher_ctx_st* dec_key;  // freed with the session
    sockaddr_in transfer_addr;
    int transfer_state;
    int transfer_callno;
    int transfer_ident;
    int other_leg_callno;
    int jitter;            // reported in PONG replies
    void* user_data;       // the owner's
    int plaintext_allowed;
    // Created by a peer's frame rather than by the owner; such sessions are
    // counted against the peer's address (see iax_lookup_session).
    int inbound;
    // Made by a peer's POKE: ended once the PONG has gone.
    int made_by_poke;
    iax2_session* next;
};

// Sessions a peer may open towards us before we refuse more: a softphone
// takes a handful of calls at once; a NEW flood must not take every call
// number (or flood the owner with incoming calls).
constexpr int IAX_MAX_INBOUND_SESSIONS_PER_ADDRESS = 16;
// ... and all peers together, so that spoofed sources cannot either.
constexpr int IAX_MAX_INBOUND_SESSIONS = 128;

// A new session with the next free call number at the front of the list, or
// null when memory or call numbers run out.
iax2_session* iax_session_create();
// Ends a listed session: its queued frames are cancelled, its queued events
// freed. A session that is not listed is left alone.
void iax_session_destroy(iax2_session* session);

void iax_session_set_user_data(iax2_session* session, void* data);
void* iax_session_user_data(iax2_session* session);

// The listed session with that non-zero call number, or null.
iax2_session* iax_session_by_callno(int callno);
// True when `session` is in the session list; never reads through the pointer.
bool iax_session_listed(const iax2_session* session);

// The session a datagram from `source` belongs to. With `may_create` and a
// destination call number of 0 an unknown peer gets a new session, within
// the inbound bounds above; otherwise null.
iax2_session* iax_lookup_session(const sockaddr_in* source, int source_callno, int dest_callno, int may_create);

// The timestamp of an outgoing frame of `frame_type`: `ts` when non-zero,
// otherwise computed from the session's clock (voice frames follow the
// predicted frame grid of `samples` at 8000 Hz and start one frame into it,
// never at 0).
uint32_t iax_session_timestamp(iax2_session* session, int frame_type, uint32_t ts, int samples);

// Addresses compare by IPv4 address and port only.
bool iax_same_address(const sockaddr_in* a, const sockaddr_in* b);
