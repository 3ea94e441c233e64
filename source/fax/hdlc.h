// HDLC framing of T.30 control frames: frame building and checking, FCS, and
// the bit serializer and deserializer with zero-bit insertion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Every octet here is held in line order: the first bit sent is the most
// significant one. So the address is 0xFF, the control octet 0xC0 (0xC8 with
// the poll/final bit) and T.30 FCF values read as T.30 writes them.

// A word of a transmit buffer that is one flag octet, sent without stuffing;
// words 0..255 are octets subject to zero-bit insertion.
constexpr uint16_t HDLC_FLAG_WORD = 0x807E;
constexpr uint8_t HDLC_FLAG = 0x7E;
constexpr uint8_t HDLC_ADDRESS = 0xFF;
constexpr uint8_t HDLC_CONTROL = 0xC0;
constexpr uint8_t HDLC_CONTROL_FINAL = 0xC8;
// The FCS computed over an intact frame including its own FCS.
constexpr uint16_t HDLC_FCS_GOOD = 0xE2F0;
// Buffers the engine frames into and receives into, in words and octets.
constexpr int HDLC_BUFFER_WORDS = 512;
constexpr int HDLC_RX_BUFFER = 512;
// Flags sent before a buffer; with its two leading flag words 42 reach the line.
constexpr int HDLC_PREAMBLE_FLAGS = 40;
// Flags a receiver must see more of before the first frame, and before it
// reports flags (V.21 preamble) to its owner.
constexpr int HDLC_MIN_FLAGS = 15;
constexpr int HDLC_FLAG_THRESHOLD = 3;

constexpr std::array<uint8_t, 256> hdlc_make_reversal()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b))
                r |= 0x80 >> b;
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(r);
    }
    return table;
}

// Bit-reversal tables: octets that pass into a least-significant-bit-first
// context; `symtab` serves identifier characters.
inline constexpr std::array<uint8_t, 256> rev = hdlc_make_reversal();
inline constexpr std::array<uint8_t, 256> symtab = hdlc_make_reversal();

// CRC x^16 + x^12 + x^5 + 1 most significant bit first, preset 0xFFFF,
// complemented: the FCS of T.30 over octets in line order.
uint16_t hdlc_fcs(const uint8_t* octets, int length);

// Writes address, control, the n information octets and the FCS (high octet
// first) as words; returns n + 4, or 0 (nothing written) when it does not fit.
int hdlc_frame_build(int final, const uint8_t* info, int n, uint16_t* dest, int capacity);
// Checks a received frame (address through FCS) and copies its information
// octets: length - 4 when the FCS is good, -(length - 4) when it is bad, 0
// when it is not a frame of ours or does not fit.
int hdlc_frame_check(int* final, const uint8_t* frame, int length, uint8_t* dest, int capacity);
// As hdlc_frame_check, but 0 (nothing copied) for a bad FCS.
int hdlc_frame_decode(int* final, const uint8_t* frame, int length, uint8_t* dest, int capacity);

// Serializer of a flag-word buffer; owned by its T.30 or T.38 unit, one thread.
struct hdlc_tx_state {
    const uint16_t* words;  // not owned
    int count;
    int preamble;           // flags still to send; -1 once over
    int word;               // current word
    uint8_t mask;           // next bit of the word; 0 = next word due
    int stuff;              // an inserted zero is due
    int ones;               // consecutive ones sent
    int index;              // current word's index; -1 at start
};

void hdlc_tx_init(hdlc_tx_state* s, int preamble, const uint16_t* words, int count);
// The next bit (0 or 1), or -1 when the buffer is exhausted. Takes the
// hdlc_tx_state as its context, so that it serves directly as a bit source.
int hdlc_tx(void* state);

// (user, frame, length) with address through FCS: -1 bad frame (hunt again),
// 0 good non-final frame, 1 good final frame (stops the deserializer).
using hdlc_frame_handler = int (*)(void* user, const uint8_t* frame, int length);
// Sees the octets of a frame while it arrives, never the two newest ones.
using hdlc_octet_hook = void (*)(void* user, const uint8_t* octets, int count);

enum hdlc_rx_mode { HDLC_RX_HUNT = 0, HDLC_RX_FLAGS = 1, HDLC_RX_IDLE = 2, HDLC_RX_FRAME = 3, HDLC_RX_STOPPED = 4 };

// Deserializer; owned by its T.30 or T.38 unit, one thread.
struct hdlc_rx_state {
    int state;               // hdlc_rx_mode
    hdlc_frame_handler handler;
    hdlc_octet_hook hook;    // optional
    uint8_t* buffer;         // not owned
    int size;
    void* user;
    int flags;               // consecutive flags while counting opening flags
    uint32_t shift;          // received bits, newest lowest
    int bits;                // bits since the last octet boundary
    int ones;                // consecutive ones received
    int six_ones;            // a zero followed six or more ones
    int length;              // octets in the buffer
    int min_flags;
    int flag_threshold;
};

void hdlc_rx_init(hdlc_rx_state* s, int min_flags, int flag_threshold, uint8_t* buffer, int size, void* user,
                  hdlc_frame_handler handler);
void hdlc_rx_set_octet_hook(hdlc_rx_state* s, hdlc_octet_hook hook);
// Consumes one bit; a negative bit stops the deserializer until it is
// initialised again. Takes the hdlc_rx_state as its context (a bit sink).
void hdlc_rx(void* state, int bit);
int hdlc_rx_stopped(const hdlc_rx_state* s);
// Whether more flags than the threshold were seen in a row.
int hdlc_rx_flags_seen(const hdlc_rx_state* s);
