// AES-128 in counter mode for SRTP and SRTCP, on OpenSSL.
#pragma once

#include <srtp2/cipher.h>

namespace VlmMedia {

// The cipher libsrtp2 uses for the AES_CM_128 suites (and to derive session
// keys): the keystream is AES-128 of the counter blocks, under one reusable
// OpenSSL context per cipher, so a new IV costs no cipher set-up. The key it
// is given is the 16-byte AES key followed by the 14-byte salt; the counter
// of each packet is the salt XOR the 16-byte IV libsrtp sets (RFC 3711
// section 4.1.1), and the keystream runs on across calls until the next IV.
class SrtpAesCounter {
public:
    // The type to hand to srtp_replace_cipher_type for SRTP_AES_ICM_128. Its
    // own self-test is RFC 3711's keystream example (appendix B.2).
    static const srtp_cipher_type_t& Type();
};

}  // namespace VlmMedia
