// The engine's Base64 (standard alphabet): the encoder, the reader of SDES
// keys and the stricter in-place reader of the crypto entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of `length` bytes, padded with "=" to whole groups.
std::string EncodeBase64(const uint8_t* data, size_t length);

// The bytes of `text`; padding is optional and only at the end. None for any
// other character outside the alphabet.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

// Decodes `length` characters of `text` in place (the bytes overwrite the
// start of the text) and returns the byte count, or -1 when the text is not
// Base64: line breaks (CR, LF) may sit between groups of four characters of
// the standard alphabet, and only the third and fourth character of a group
// may be the fill character. Any thread; no shared state.
long DecodeBase64InPlace(char* text, size_t length);
