// The engine's Base64 reader for the crypto entries: strict groups, line breaks between them.
#pragma once

#include <cstddef>

// Decodes `length` characters of `text` in place (the bytes overwrite the
// start of the text) and returns the byte count, or -1 when the text is not
// Base64: line breaks (CR, LF) may sit between groups of four characters of
// the standard alphabet, and only the third and fourth character of a group
// may be the fill character. Any thread; no shared state.
long DecodeBase64InPlace(char* text, size_t length);
