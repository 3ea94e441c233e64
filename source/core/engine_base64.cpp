// The engine's Base64: encoding and the two readers.
#include "core/engine_base64.h"

namespace {

// Turns bytes into Base64 text and back. Both readers map characters through Sextet, the inverse
// of this alphabet, but differ in strictness: DecodeBase64 ignores missing padding and refuses
// line breaks, while DecodeBase64InPlace wants full groups of four and skips line breaks between
// them.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of one character of the standard alphabet, -1 for anything else.
int Sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

std::string EncodeBase64(const uint8_t* data, size_t length)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        const uint32_t a = data[i];
        const uint32_t b = i + 1 < length ? data[i + 1] : 0;
        const uint32_t c = i + 2 < length ? data[i + 2] : 0;
        // The single byte 0x4D makes 0x4D0000, whose first two sextets are 19 and 16, so the
        // output is TQ==.
        const uint32_t triple = (a << 16) | (b << 8) | c;
        out += kBase64Alphabet[(triple >> 18) & 0x3F];
        out += kBase64Alphabet[(triple >> 12) & 0x3F];
        out += i + 1 < length ? kBase64Alphabet[(triple >> 6) & 0x3F] : '=';
        out += i + 2 < length ? kBase64Alphabet[triple & 0x3F] : '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text)
{
    // Padding is dropped uncounted, so TQ, TQ= and TQ== all give the byte 0x4D.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::vector<uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int value = Sextet(c);
        if (value < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        // At most 12 bits are pending here. Older bits shift out of the top of the word, and an
        // unfinished remainder at the end is dropped.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>((bits >> count) & 0xFF));
        }
    }
    return out;
}

long DecodeBase64InPlace(char* text, size_t length)
{
    if (!text)
        return -1;
    size_t in = 0;
    size_t out = 0;  // never overtakes `in`: four characters give at most three bytes
    while (true) {
        while (in < length && (text[in] == '\r' || text[in] == '\n'))
            ++in;
        if (in == length)
            break;
        // A failure here or later leaves the groups already decoded overwritten, so the text
        // cannot be read again.
        if (length - in < 4)
            return -1;
        const char* group = text + in;
        int a = Sextet(group[0]);
        int b = Sextet(group[1]);
        if (a < 0 || b < 0)
            return -1;
        int fill = 0;
        int c = 0;
        int d = 0;
        if (group[2] == '=') {
            if (group[3] != '=')
                return -1;
            fill = 2;
        } else {
            c = Sextet(group[2]);
            if (c < 0)
                return -1;
            if (group[3] == '=') {
                fill = 1;
            } else {
                d = Sextet(group[3]);
                if (d < 0)
                    return -1;
            }
        }
        // All four characters are in locals by now, so the writes below may overlap the group they
        // came from.
        unsigned value = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) |
                         (static_cast<unsigned>(c) << 6) | static_cast<unsigned>(d);
        in += 4;
        text[out++] = static_cast<char>((value >> 16) & 0xff);
        if (fill < 2)
            text[out++] = static_cast<char>((value >> 8) & 0xff);
        if (fill < 1)
            text[out++] = static_cast<char>(value & 0xff);
    }
    // No terminator is written; the returned count alone marks the end of the data.
    return static_cast<long>(out);
}
