// IAX2 sending: timestamps, sequence numbers, mini or full frame, and reliable delivery.
#pragma once

#include <cstdint>

struct iax2_session;

// Builds and sends one frame. `ts` 0 asks for a computed timestamp, `seqno`
// -1 for the session's next sequence number. Returns the byte count the
// socket took, or -1.
int iax_send_frame(iax2_session* session, int frame_type, uint32_t subclass, uint32_t ts, const void* payload,
                   int length, int seqno, int immediate, int via_transfer, int final, int samples);

// Retried until acknowledged; how every command goes out unless said otherwise.
int iax_send_reliable(iax2_session* session, int frame_type, uint32_t subclass, uint32_t ts, const void* payload,
                      int length, int seqno);
// Voice: a mini frame whenever the format and the upper timestamp bits allow.
int iax_send_media(iax2_session* session, int frame_type, uint32_t subclass, uint32_t ts, const void* payload,
                   int length, int seqno, int samples);
// Sent once, never retried (ACK, VNAK).
int iax_send_immediate(iax2_session* session, int frame_type, uint32_t subclass, uint32_t ts, const void* payload,
                       int length, int seqno);
// To the transfer target with sequence number 0.
int iax_send_via_transfer(iax2_session* session, int frame_type, uint32_t subclass, uint32_t ts, const void* payload,
                          int length);
// Sends and, when the send did not fail, ends the session.
int iax_send_final(iax2_session* session, int frame_type, uint32_t subclass, uint32_t ts, const void* payload,
                   int length, int seqno);

// Sends a stored frame again, to where its session now sends.
int iax_resend_frame(struct iax2_frame* frame);
