// IAX2 frame headers: reading and writing the 12-byte full and the 4-byte mini header.
#pragma once

#include <cstddef>
#include <cstdint>

// A full frame header with its flags taken apart; `packed_subclass` is the
// header byte as it travels (see iax_pack_subclass).
struct iax2_full_header {
    uint16_t source_callno;       // 15 bits
    uint16_t dest_callno;         // 15 bits
    int retransmission;           // the R bit
    uint32_t ts;
    uint8_t oseqno;
    uint8_t iseqno;
    uint8_t frame_type;
    uint8_t packed_subclass;
};

struct iax2_mini_header {
    uint16_t source_callno;  // 15 bits
    uint16_t ts;             // low 16 bits of the sender's timestamp
};

// Both writers return the header length, or -1 when `room` is too small.
int iax_write_full_header(unsigned char* out, size_t room, const iax2_full_header* header);
int iax_write_mini_header(unsigned char* out, size_t room, const iax2_mini_header* header);

// Both readers return 0, or -1 when the datagram is too short or of the other kind.
int iax_read_full_header(const unsigned char* in, size_t length, iax2_full_header* header);
int iax_read_mini_header(const unsigned char* in, size_t length, iax2_mini_header* header);
