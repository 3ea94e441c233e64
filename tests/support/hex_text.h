// Bytes written as hex digits and read back, as the tests compare them with
// what openssl and the capture tools print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Two lower-case digits a byte.
std::string Hex(const void* bytes, size_t length);
std::string Hex(std::string_view bytes);
// The bytes of pairs of hex digits (a last odd digit is passed over).
std::string FromHex(std::string_view hex);
std::vector<uint8_t> BytesFromHex(std::string_view hex);
