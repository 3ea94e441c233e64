// IAX2 frame encryption: AES-128 in CBC mode from a zero block, with a 16 + P byte prefix per datagram.
#pragma once

#include <cstddef>

struct iax2_session;
struct evp_cipher_ctx_st;

// Like the rest of the core: called on any thread, always under the owner's core lock.

constexpr size_t IAX_CRYPT_BLOCK = 16;
// An encrypted datagram is at most this much longer than the plain one: a
// block of prefix and up to 15 bytes of padding.
constexpr size_t IAX_CRYPT_MAX_GROWTH = 2 * IAX_CRYPT_BLOCK - 1;
// The shortest encrypted datagrams: the clear part and two blocks (full), or
// the clear part, one block and a minimal rest (mini).
constexpr size_t IAX_CRYPT_MIN_FULL = 28;
constexpr size_t IAX_CRYPT_MIN_MINI = 20;

// Switches the session to encrypted datagrams with AES keys of `bits` (128
// only); 0, or -1 when the keys cannot be set up (the session is unchanged then).
int iax_enable_encryption(iax2_session* session, const unsigned char* encrypt_key, const unsigned char* decrypt_key,
                          int bits);
void iax_encryption_on(iax2_session* session);
void iax_encryption_off(iax2_session* session);

// Encrypts a complete outgoing datagram in place: `datagram` must have room
// for *length + IAX_CRYPT_MAX_GROWTH bytes. Updates *length and the carry
// block; 0, or -1 (datagram untouched) without a usable key.
int iax_encrypt_frame(unsigned char* datagram, unsigned char carry_block[32], int* length, evp_cipher_ctx_st* key);

// Decrypts a received datagram in place when the session is encrypted; 0
// with the shortened *length, or -1 (not encrypted, or not a valid datagram).
// A datagram of the wrong length is left as it was; one whose padding count
// does not fit has already been deciphered and is of no further use.
int iax_decrypt_datagram(iax2_session* session, unsigned char* datagram, int* length);
int iax_decrypt_frame(unsigned char* datagram, int* length, evp_cipher_ctx_st* key);

// Whole 16-byte blocks, each call chaining from an all-zero block; 0 or -1.
int iax_cbc_encrypt(unsigned char* out, const unsigned char* in, int length, evp_cipher_ctx_st* key);
int iax_cbc_decrypt(unsigned char* out, const unsigned char* in, int length, evp_cipher_ctx_st* key);
