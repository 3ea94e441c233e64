// The engine's Base64 reader for the crypto entries.
#include "core/engine_base64.h"

namespace {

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
        unsigned value = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) |
                         (static_cast<unsigned>(c) << 6) | static_cast<unsigned>(d);
        in += 4;
        text[out++] = static_cast<char>((value >> 16) & 0xff);
        if (fill < 2)
            text[out++] = static_cast<char>((value >> 8) & 0xff);
        if (fill < 1)
            text[out++] = static_cast<char>(value & 0xff);
    }
    return static_cast<long>(out);
}
