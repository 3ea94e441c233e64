// IAX2 authentication: choosing a method, MD5 and RSA proofs, keys, and answering a call's challenge.
#pragma once

#include <cstddef>
#include <cstdint>

#include "iax/iax_ies.h"
#include "iax/iax_signalling.h"

struct iax2_session;
struct iax2_event;
struct iax2_rsa_key;

// Like the rest of the core: called on any thread, always under the owner's core lock.

// AUTHMETHODS bits.
enum : int {
    IAX_AUTH_PLAINTEXT = 1,
    IAX_AUTH_MD5 = 2,
    IAX_AUTH_RSA = 4,
};

// Kinds of an installed RSA key.
enum : int {
    IAX_RSA_KEY_PRIVATE = 0,
    IAX_RSA_KEY_PUBLIC = 1,
};

// Results are signed with 1024-bit keys only: peers expect exactly 128 bytes.
constexpr size_t IAX_RSA_SIGNATURE_LEN = 128;
// Room of an RSA result's text (171 characters and a terminator fit).
constexpr size_t IAX_RSA_TEXT_ROOM = 256;
// An MD5 result: 32 lower-case hex digits.
constexpr size_t IAX_MD5_TEXT_LEN = 32;
// A key made from a challenge and a secret: one MD5 digest.
constexpr size_t IAX_MD5_KEY_LEN = 16;
// Room of a challenge this side issues (a 32-bit number in decimal).
constexpr size_t IAX_CHALLENGE_ROOM = 12;

// Lets the session send its secret as a plaintext PASSWORD; a null session is ignored.
void iax_allow_plaintext(iax2_session* session, int flag);
// Installs a key kind and handle (the caller keeps owning the key); a null descriptor is ignored.
void iax_session_set_key(iax2_session* session, const iax2_rsa_key* key);

// The method that answers `methods`: MD5 whenever it is offered with a
// challenge, else RSA when a challenge came and a private key is installed,
// else plaintext when the session allows it and has a secret; 0 when none can.
int iax_auth_choose(const iax2_session* session, const char* secret, const char* challenge, int methods);
// "plaintext", "MD5", "RSA" or "none", for log lines.
const char* iax_auth_method_name(int method);
// Appends the proof of `method` (one bit) to `ies`: 0, or -1 when it cannot be made.
int iax_auth_append_proof(const iax2_session* session, iax2_ie_buffer* ies, int method, const char* secret,
                          const char* challenge);

// MD5 of the challenge's characters followed by the secret's.
void iax_md5_digest(unsigned char out[IAX_MD5_KEY_LEN], const char* challenge, const char* secret);
// The same digest as 32 lower-case hex digits and a terminator.
void iax_md5_result(char out[IAX_MD5_TEXT_LEN + 1], const char* challenge, const char* secret);

// Signs the SHA-1 of `text` with a private key into `signature` (128 bytes); 0 or -1.
int iax_rsa_sign(const iax2_rsa_key* key, const char* text, unsigned char signature[IAX_RSA_SIGNATURE_LEN]);
// The same, base64-encoded into `out` (IAX_RSA_TEXT_ROOM bytes); 0 or -1.
int iax_rsa_sign_text(const iax2_rsa_key* key, const char* text, char* out);
// 0 when `signature_text` decodes to 128 bytes that a public key verifies over `text`, -1 otherwise.
int iax_rsa_verify_text(const iax2_rsa_key* key, const char* text, const char* signature_text);

// A fresh challenge from the system's random source into `out`; 0 or -1.
int iax_make_challenge(char out[IAX_CHALLENGE_ROOM]);
// Server role: when `methods` holds one that needs a challenge, a fresh one
// goes into the session's `challenge_text` and a CHALLENGE element; 0 or -1.
int iax_append_challenge(iax2_session* session, iax2_ie_buffer* ies, int methods);

// Answers a call's AUTHREQ with an AUTHREP carrying the chosen proof; the
// byte count sent, or -1 (nothing sent) when the challenge cannot be answered.
int iax_call_auth_reply(iax2_session* session, const char* secret, const char* challenge, int methods);

// What a received AUTHREQ does: switches on encryption when asked, answers
// by itself when the challenge is for this session's user, otherwise makes
// `event` the owner's IAX_EV_AUTHREQ.
iax_disposition iax_receive_authreq(iax2_session* session, iax2_event* event);

// Server role: AUTHREQ with a fresh challenge (kept in `challenge_text`).
int iax_tx_authreq(iax2_session* session, const char* username, int methods, int encryption);
// Server role: `command` (AUTHREQ or REGAUTH) asking `username` to prove
// itself by `methods`, with a fresh challenge and, unless 0, `encryption`.
int iax_tx_auth_challenge(iax2_session* session, uint32_t command, const char* username, int methods, int encryption);
