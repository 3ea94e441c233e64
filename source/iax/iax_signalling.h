// IAX2 call signalling: the senders of every command and the table that turns received full frames into events.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct iax2_session;
struct iax2_event;

// Each sender takes the session first and sends one reliable frame with a
// computed timestamp; it returns the byte count sent, or -1 for a failed
// send or an unmet condition.

// NEW with its elements; `dial` is host[:port][/extension[@context]].
int iax_place_call(iax2_session* session, const char* calling_number, const char* calling_name,
                   const char* username, const char* secret, const char* dial, const char* language,
                   int format, int capability, int encryption);
int iax_place_call(iax2_session* session, const char* calling_number, const char* calling_name,
                   const char* username, const char* secret, const char* dial, const char* language,
                   int format, int capability);
int iax_tx_accept(iax2_session* session, int format);
int iax_tx_answer(iax2_session* session);
int iax_tx_ringing(iax2_session* session);
int iax_tx_busy(iax2_session* session);
// CAUSE when given, CAUSECODE when non-zero.
int iax_tx_hangup(iax2_session* session, const char* cause, int causecode);
int iax_tx_hangup(iax2_session* session, const char* cause);
int iax_tx_reject(iax2_session* session, const char* cause, int causecode);
int iax_tx_reject(iax2_session* session, const char* cause);
int iax_tx_dtmf(iax2_session* session, char digit);
// -1 while quelched, or for fewer than 8 samples (less than a millisecond at 8000 Hz).
int iax_tx_voice(iax2_session* session, int format, const void* data, int length, int samples);
int iax_tx_quelch(iax2_session* session, int music_on_hold);
int iax_tx_unquelch(iax2_session* session);

int iax_tx_control_hangup(iax2_session* session);
int iax_tx_proceeding(iax2_session* session);
int iax_tx_congestion(iax2_session* session);
int iax_tx_flash(iax2_session* session);
int iax_tx_hold(iax2_session* session);
int iax_tx_unhold(iax2_session* session);
int iax_tx_ping(iax2_session* session);
int iax_tx_pong(iax2_session* session, uint32_t ts);
int iax_tx_lagrq(iax2_session* session);
int iax_tx_lagrp(iax2_session* session, uint32_t ts);
int iax_tx_inval(iax2_session* session);
int iax_tx_poke(iax2_session* session);
int iax_tx_page(iax2_session* session);
int iax_tx_dial(iax2_session* session, const char* number, const char* context);
int iax_tx_dpreq(iax2_session* session, const char* number);
int iax_tx_dprep(iax2_session* session, const char* number, int status, int refresh);
int iax_tx_mwi(iax2_session* session, int message_count);
int iax_tx_unsupport(iax2_session* session, int unknown_command);
int iax_tx_provision(iax2_session* session, int aes, const void* data, int length);
int iax_tx_fwdownl(iax2_session* session, const char* device_type, const void* data, int length);
int iax_tx_fwdata(iax2_session* session, uint32_t block_description, const void* data, int length);
int iax_tx_text(iax2_session* session, const char* text);
int iax_tx_url(iax2_session* session, const char* url, int as_link);
int iax_tx_url_terminated(iax2_session* session, const char* url);
int iax_tx_load_complete(iax2_session* session);
int iax_tx_unlink(iax2_session* session);
int iax_tx_link_reject(iax2_session* session);
int iax_tx_cng(iax2_session* session, int level);
int iax_tx_image(iax2_session* session, int format, const void* data, int length);

// What became of a received frame.
enum iax_disposition { IAX_FRAME_DROPPED, IAX_FRAME_AT_ONCE, IAX_FRAME_QUEUED };

// Turns a full frame that passed the sequence check into an event: `event`
// arrives with its session, frame type, unpacked subclass and timestamp set
// and room for `length` payload bytes. The caller queues, returns or frees it.
// `source` is where the datagram came from.
iax_disposition iax_frame_to_event(iax2_session* session, iax2_event* event, const unsigned char* payload,
                                   int length, const sockaddr_in* source);

// Copies at most `room` - 1 characters of `text` (null counts as empty) and a terminator.
void iax_copy_bounded(char* out, size_t room, const char* text);
// A dotted IPv4 address is taken directly, anything else is looked up; false when it cannot be resolved.
bool iax_resolve_host(const char* host, in_addr* out);
// A decimal port of 1 to 65535, or -1: anything else cannot be dialled.
int iax_parse_port(const std::string& text);
