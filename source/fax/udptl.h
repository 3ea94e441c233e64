// UDPTL: T.38 IFP packets in UDP datagrams with redundancy error recovery.
#pragma once

#include <cstdint>

#include "fax/fax_log.h"

// Ring of sent IFP packets that later datagrams repeat; also the most
// secondary packets a received datagram is read for.
constexpr int UDPTL_HISTORY = 16;
// Initial size of each history buffer: one IFP packet of a full Ethernet frame.
constexpr int UDPTL_HISTORY_BUFFER = 1500;
// Initial size of the datagram being built; grown when redundancy needs more.
constexpr int UDPTL_OUTPUT_BUFFER = 2048;
// The longest length an aligned X.691 determinant of up to two octets encodes.
constexpr int UDPTL_MAX_LENGTH = 16383;

// Sends one datagram; 0 when it was sent.
using udptl_tx_func = int (*)(void* user, const uint8_t* datagram, int length);
// Receives one IFP packet with its sequence number; 0 when accepted.
using udptl_rx_func = int (*)(void* user, uint16_t seq, const uint8_t* ifp, int length);

struct udptl_tx_entry {
    uint8_t* buf;   // owned
    int alen;       // allocated size
    int len;        // length of the IFP packet held
    int used;       // 0 until the entry first held a packet
};

struct udptl_rx_slot {
    const uint8_t* buf;  // points into the datagram being received (not owned)
    int len;
    uint16_t seq;
};

// One per fax stream, used on that stream's thread only; no lock.
struct udptl_state {
    fax_log* log;
    uint16_t redundancy;   // earlier IFP packets each datagram repeats (at most 15)
    uint16_t tx_seq;       // number of the next datagram sent
    uint16_t rx_expected;  // one more than the newest datagram accepted
    int rx_started;        // 0 until the first datagram was accepted
    udptl_tx_entry tx_history[UDPTL_HISTORY];
    uint16_t tx_index;     // history entry for the next packet sent
    udptl_rx_slot rx_slots[UDPTL_HISTORY];  // 0 primary, 1..15 secondary
    uint8_t* out;          // owned datagram buffer
    int out_alen;
    int out_len;
    udptl_tx_func txf;
    void* tx_user;
    udptl_rx_func rxf;
    void* rx_user;
};

// 1 on success, 0 when memory is short (nothing is left allocated then).
int udptl_init(udptl_state* s, int redundancy, void* tx_user, void* rx_user, fax_log_func log_func,
               udptl_tx_func txf, udptl_rx_func rxf);
// Wraps one IFP packet into a datagram and sends it; 1 when sent, else 0.
int udptl_tx(udptl_state* s, const uint8_t* ifp, int length);
// Unwraps one datagram and delivers its IFP packets in order, recovering lost
// ones from the redundant copies; 1 when well formed, 0 when refused.
int udptl_rx(udptl_state* s, const uint8_t* datagram, int length);
void udptl_free(udptl_state* s);

// Aligned X.691 length determinants and open types. Positions move only on
// success; nothing is read or written at or past the capacity or limit.
int udptl_put_length(uint8_t* buf, int* pos, int capacity, int n);
int udptl_get_length(const uint8_t* buf, int* pos, int limit);
int udptl_put_open_type(uint8_t* buf, int* pos, int capacity, const uint8_t* octets, int n);
int udptl_get_open_type(const uint8_t* buf, int* pos, int limit, const uint8_t** octets, int* n);
