// Start-up of libsrtp2 for the whole process.
#pragma once

namespace VlmMedia {

class SrtpLibrary {
public:
    // Starts libsrtp2 once per process, at the first SRTP use: runs its
    // self-tests and puts this layer's OpenSSL AES counter mode and
    // HMAC-SHA1 in place of libsrtp2's own for the suites calls use. Safe to
    // call from any thread, any number of times.
    static void Start();

    // Hands libsrtp2 (already started) this layer's cipher and
    // authentication for AES_CM_128 and HMAC-SHA1; libsrtp2 first runs its
    // own self-tests of those kinds on them. False, with a warning logged,
    // when it refuses one: that kind then stays libsrtp2's own.
    static bool UseOwnTransforms();
};

}  // namespace VlmMedia
