// Base64 without padding for IAX2 RSA results.
#include "iax/iax_base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// What a character outside the alphabet stands for when decoding.
constexpr uint8_t kForeignValue = 63;

constexpr std::array<uint8_t, 256> MakeDecodeTable()
{
    std::array<uint8_t, 256> table{};
    for (auto& v : table)
        v = kForeignValue;
    for (uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

int iax_base64_encode(char* out, const unsigned char* data, size_t length, size_t room)
{
    if (!out || room == 0)
        return 0;
    size_t written = 0;
    uint32_t bits = 0;
    int pending = 0;
    for (size_t i = 0; i < length && written + 1 < room; ++i) {
        bits = (bits << 8) | data[i];
        pending += 8;
        while (pending >= 6 && written + 1 < room) {
            pending -= 6;
            out[written++] = kAlphabet[(bits >> pending) & 0x3f];
        }
        bits &= (1u << pending) - 1;
    }
    if (pending > 0 && written + 1 < room)
        out[written++] = kAlphabet[(bits << (6 - pending)) & 0x3f];
    out[written] = '\0';
    return static_cast<int>(written);
}

int iax_base64_decode(unsigned char* out, const char* text, size_t maximum)
{
    if (!out || !text)
        return 0;
    size_t written = 0;
    uint32_t bits = 0;
    int pending = 0;
    for (const char* p = text; *p && written < maximum; ++p) {
        bits = (bits << 6) | kDecode[static_cast<unsigned char>(*p)];
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out[written++] = static_cast<unsigned char>(bits >> pending);
            bits &= (1u << pending) - 1;
        }
    }
    return static_cast<int>(written);
}
