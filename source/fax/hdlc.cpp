// HDLC framing of T.30 control frames.
#include "fax/hdlc.h"

#include <cstring>

namespace {

constexpr uint16_t kFcsPolynomial = 0x1021;

void StartFrame(hdlc_rx_state* s, uint8_t octet)
{
    s->state = HDLC_RX_FRAME;
    s->buffer[0] = octet;
    s->length = 1;
}

int Check(int* final, const uint8_t* frame, int length, uint8_t* dest, int capacity, bool needGoodFcs)
{
    if (!frame || length < 5 || capacity < length - 4 || frame[0] != HDLC_ADDRESS ||
        (frame[1] != HDLC_CONTROL && frame[1] != HDLC_CONTROL_FINAL))
        return 0;
    *final = frame[1] == HDLC_CONTROL_FINAL ? 1 : 0;
    int n = length - 4;
    bool good = hdlc_fcs(frame, length) == HDLC_FCS_GOOD;
    if (!good && needGoodFcs)
        return 0;
    std::memcpy(dest, frame + 2, static_cast<size_t>(n));
    return good ? n : -n;
}

}  // namespace

uint16_t hdlc_fcs(const uint8_t* octets, int length)
{
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ (octets[i] << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kFcsPolynomial : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

int hdlc_frame_build(int final, const uint8_t* info, int n, uint16_t* dest, int capacity)
{
    if (n < 0 || (n > 0 && !info) || n + 4 > capacity)
        return 0;
    uint8_t head[2] = {HDLC_ADDRESS, final ? HDLC_CONTROL_FINAL : HDLC_CONTROL};
    // The FCS runs over address, control and information in one pass.
    uint16_t crc = 0xFFFF;
    auto feed = [&crc](uint8_t octet) {
        crc = static_cast<uint16_t>(crc ^ (octet << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kFcsPolynomial : crc << 1);
    };
    int w = 0;
    for (uint8_t octet : head) {
        feed(octet);
        dest[w++] = octet;
    }
    for (int i = 0; i < n; ++i) {
        feed(info[i]);
        dest[w++] = info[i];
    }
    uint16_t fcs = static_cast<uint16_t>(~crc);
    dest[w++] = static_cast<uint16_t>(fcs >> 8);
    dest[w++] = static_cast<uint16_t>(fcs & 0xFF);
    return w;
}

int hdlc_frame_check(int* final, const uint8_t* frame, int length, uint8_t* dest, int capacity)
{
    return Check(final, frame, length, dest, capacity, false);
}

int hdlc_frame_decode(int* final, const uint8_t* frame, int length, uint8_t* dest, int capacity)
{
    return Check(final, frame, length, dest, capacity, true);
}

void hdlc_tx_init(hdlc_tx_state* s, int preamble, const uint16_t* words, int count)
{
    std::memset(s, 0, sizeof *s);
    s->words = words;
    s->count = count;
    s->preamble = preamble;
    s->index = -1;
    s->mask = 0;
}

int hdlc_tx(void* state)
{
    auto* s = static_cast<hdlc_tx_state*>(state);
    if (s->index >= s->count)
        return -1;
    if (s->stuff) {
        s->stuff = 0;
        return 0;
    }
    if (s->mask == 0) {
        s->mask = 0x80;
        if (s->preamble > 0) {
            --s->preamble;
            s->word = HDLC_FLAG_WORD;
        } else {
            s->preamble = -1;
            if (++s->index >= s->count)
                return -1;
            s->word = s->words[s->index];
        }
    }
    int bit = (s->mask & s->word) ? 1 : 0;
    if (s->word == HDLC_FLAG_WORD) {
        s->ones = 0;
    } else if (bit) {
        if (++s->ones == 5) {
            s->ones = 0;
            s->stuff = 1;
        }
    } else {
        s->ones = 0;
    }
    s->mask = static_cast<uint8_t>(s->mask >> 1);
    return bit;
}

void hdlc_rx_init(hdlc_rx_state* s, int min_flags, int flag_threshold, uint8_t* buffer, int size, void* user,
                  hdlc_frame_handler handler)
{
    std::memset(s, 0, sizeof *s);
    s->state = HDLC_RX_HUNT;
    s->min_flags = min_flags;
    s->flag_threshold = flag_threshold;
    s->buffer = buffer;
    s->size = size;
    s->user = user;
    s->handler = handler;
}

void hdlc_rx_set_octet_hook(hdlc_rx_state* s, hdlc_octet_hook hook)
{
    s->hook = hook;
}

int hdlc_rx_stopped(const hdlc_rx_state* s)
{
    return s->state == HDLC_RX_STOPPED;
}

int hdlc_rx_flags_seen(const hdlc_rx_state* s)
{
    return s->flags > s->flag_threshold;
}

void hdlc_rx(void* state, int bit)
{
    auto* s = static_cast<hdlc_rx_state*>(state);
    if (bit < 0) {
        s->state = HDLC_RX_STOPPED;
        return;
    }
    if (s->state == HDLC_RX_STOPPED)
        return;
    s->shift = (s->shift << 1) | (bit ? 1u : 0u);
    ++s->bits;
    if (bit) {
        ++s->ones;
    } else {
        if (s->ones == 5) {
            // An inserted zero: take it back out.
            s->shift >>= 1;
            --s->bits;
            s->six_ones = 0;
        } else if (s->ones > 5) {
            s->six_ones = 1;
        }
        s->ones = 0;
    }
    auto octet = static_cast<uint8_t>(s->shift & 0xFF);
    bool flag = octet == HDLC_FLAG && s->six_ones;

    switch (s->state) {
    case HDLC_RX_HUNT:
        if (octet == HDLC_FLAG) {
            s->state = HDLC_RX_FLAGS;
            s->flags = 1;
            s->bits = 0;
        }
        return;
    case HDLC_RX_FLAGS:
        if (s->bits > 8) {
            s->state = HDLC_RX_HUNT;
            s->flags = 0;
            return;
        }
        if (s->bits != 8)
            return;
        if (flag) {
            ++s->flags;
        } else if (s->flags > s->min_flags) {
            StartFrame(s, octet);
        } else {
            s->state = HDLC_RX_HUNT;
            s->flags = 0;
        }
        s->bits = 0;
        return;
    case HDLC_RX_IDLE:
        if (s->bits != 8)
            return;
        if (!flag)
            StartFrame(s, octet);
        s->bits = 0;
        return;
    case HDLC_RX_FRAME:
        if (s->bits != 8)
            return;
        s->bits = 0;
        if (flag) {
            if (s->length > 4) {
                int result = s->handler ? s->handler(s->user, s->buffer, s->length) : -1;
                if (result < 0) {
                    s->state = HDLC_RX_HUNT;
                } else if (result == 0) {
                    s->state = HDLC_RX_IDLE;
                    s->length = 0;
                } else {
                    s->state = HDLC_RX_STOPPED;
                }
            }
            return;
        }
        s->buffer[s->length] = octet;
        if (s->hook) {
            if (s->length == 2)
                s->hook(s->user, s->buffer, 3);
            else if (s->length >= 5)
                s->hook(s->user, s->buffer + s->length - 2, 1);
        }
        if (++s->length >= s->size)
            s->state = HDLC_RX_HUNT;
        return;
    default:
        return;
    }
}
