// Base64 as IAX2 RSA results carry it: the standard alphabet, never any "=" padding.
#pragma once

#include <cstddef>

// Writes the text of `length` bytes into `out` (at most `room` - 1 characters
// and a terminating zero); returns the characters written. Bits left over at
// the end go into one last character, shifted to its top.
int iax_base64_encode(char* out, const unsigned char* data, size_t length, size_t room);

// Reads the text into at most `maximum` bytes and returns how many were
// written. A character outside the alphabet ("=" included) counts as 63:
// callers check the byte count and what the bytes mean.
int iax_base64_decode(unsigned char* out, const char* text, size_t maximum);
