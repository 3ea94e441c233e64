// Frame values and helpers shared by the T.30 receiver and transmitter.
#include "fax/t30_frames.h"

#include <cstring>

void t30_identifier_set(uint8_t ident[T30_IDENT_LEN], const char* text)
{
    std::memset(ident, symtab[' '], T30_IDENT_LEN);
    if (!text)
        return;
    size_t length = strnlen(text, T30_IDENT_LEN);
    for (size_t i = 0; i < length; ++i)
        ident[i] = symtab[static_cast<uint8_t>(text[length - 1 - i])];
}

int t30_bit(const uint8_t* info, int length, int bit)
{
    int octet = (bit - 1) / 8;
    if (bit < 1 || octet >= length)
        return 0;
    return (info[octet] & (0x80 >> ((bit - 1) % 8))) ? 1 : 0;
}

int t30_rate_bits(const uint8_t* info, int length)
{
    return t30_bit(info, length, 11) << 3 | t30_bit(info, length, 12) << 2 | t30_bit(info, length, 13) << 1 |
           t30_bit(info, length, 14);
}

void t30_words_reset(t30_frame_words* out)
{
    for (uint16_t& word : out->words)
        word = HDLC_FLAG_WORD;
    out->count = 2;
}

int t30_words_append(t30_frame_words* out, int final, const uint8_t* frame, int length)
{
    if (length < 1)
        return 0;
    // The builder writes address and control itself and takes the rest as
    // its information octets; the FCF is the first of them.
    int room = HDLC_BUFFER_WORDS - out->count - 2;
    int written = room > 0 ? hdlc_frame_build(final, frame, length, out->words + out->count, room) : 0;
    if (written == 0)
        return 0;
    out->count += written + 2;
    return 1;
}
