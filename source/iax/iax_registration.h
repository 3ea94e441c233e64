// IAX2 registration: request and release, the automatic answers to REGAUTH, and the server-role senders.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "iax/iax_signalling.h"

struct iax2_session;
struct iax2_event;

// Like the rest of the core: called on any thread, always under the owner's core lock.

// What the last request or release of a session was; a REGAUTH repeats it.
enum : int {
    IAX_REG_REQUEST = 1,
    IAX_REG_RELEASE = 2,
};

// Answers to REGAUTH for one request or release; a challenge beyond them ends the registration.
constexpr int IAX_MAX_AUTH_TRIES = 3;
// The cause code a registration ends with when its challenge cannot be answered.
constexpr int IAX_CAUSE_UNANSWERABLE = 47;

// `server` is host[:port] (4569 without a port). Both send one frame and
// return its byte count, or -1 (nothing sent) when the server cannot be
// resolved or no user name is given.
int iax_registration_request(iax2_session* session, const char* server, const char* username, const char* secret,
                             int refresh);
int iax_registration_release(iax2_session* session, const char* server, const char* username, const char* secret,
                             int refresh);

// Answers a REGAUTH by repeating the request or release with a proof; the
// byte count sent, 0 when there is nothing to repeat, or -1 when the
// challenge cannot be answered or this was one challenge too many.
int iax_registration_auth_reply(iax2_session* session, const char* secret, const char* challenge, int methods);

// What a received REGAUTH does: answered by itself, or the owner's
// IAX_EV_REGREJ with cause code 47.
iax_disposition iax_receive_regauth(iax2_session* session, iax2_event* event);

// Server role.
int iax_tx_regauth(iax2_session* session, const char* username, int methods);
int iax_tx_regack(iax2_session* session, const char* username, uint32_t date, int16_t time,
                  const sockaddr_in* apparent_address, int message_count, const char* calling_number,
                  const char* calling_name, int firmware_version, int refresh);
int iax_tx_regrej(iax2_session* session, const char* cause, int causecode);
int iax_tx_regrel_auth(iax2_session* session, const char* username, const char* secret, const char* challenge,
                       int methods, const char* cause, int causecode);
