// Bytes written as hex digits and read back.
#include "hex_text.h"

#include <string>

std::string Hex(const void* bytes, size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    const auto* at = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        out += kDigits[at[i] >> 4];
        out += kDigits[at[i] & 15];
    }
    return out;
}

std::string Hex(std::string_view bytes)
{
    return Hex(bytes.data(), bytes.size());
}

std::string FromHex(std::string_view hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

std::vector<uint8_t> BytesFromHex(std::string_view hex)
{
    const std::string bytes = FromHex(hex);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
