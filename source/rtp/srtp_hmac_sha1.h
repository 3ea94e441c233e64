// HMAC-SHA1 for SRTP and SRTCP authentication, on OpenSSL.
#pragma once

#include <srtp2/auth.h>

namespace VlmMedia {

// The authentication libsrtp2 uses for the HMAC_SHA1_80 and _32 suites.
// Each key keeps the two SHA-1 states after its padded blocks, so a packet's
// HMAC starts from a copy of them and takes nothing from the heap. Tags are
// the leading bytes of the 20-byte HMAC (RFC 3711 section 4.2.1).
class SrtpHmacSha1 {
public:
    // The type to hand to srtp_replace_auth_type for SRTP_HMAC_SHA1. Its own
    // self-test is RFC 2202's first HMAC-SHA1 example.
    static const srtp_auth_type_t& Type();
};

}  // namespace VlmMedia
