// What the T.30 receiver and transmitter share about frames: facsimile
// control field values, the station identifier, DIS/DCS bit access and the
// flag-word buffer a command or response is built in.
#pragma once

#include <cstdint>

#include "fax/hdlc.h"

// Facsimile control fields in line order (the first bit sent is the most
// significant, as every HDLC octet of the engine). The station that answered a DIS
// sets the X bit on everything it sends, so the caller's commands carry it
// and the called station's responses do not.
constexpr uint8_t T30_FCF_X = 0x80;
constexpr uint8_t T30_FCF_DIS = 0x01;
constexpr uint8_t T30_FCF_CSI = 0x02;
constexpr uint8_t T30_FCF_NSF = 0x04;
constexpr uint8_t T30_FCF_CFR = 0x21;
constexpr uint8_t T30_FCF_FTT = 0x22;
constexpr uint8_t T30_FCF_CTR = 0x23;
constexpr uint8_t T30_FCF_MCF = 0x31;
constexpr uint8_t T30_FCF_RTN = 0x32;
constexpr uint8_t T30_FCF_RTP = 0x33;
constexpr uint8_t T30_FCF_RNR = 0x34;
constexpr uint8_t T30_FCF_ERR = 0x38;
constexpr uint8_t T30_FCF_PPR = 0x3D;
constexpr uint8_t T30_FCF_DCS = 0x41;
constexpr uint8_t T30_FCF_TSI = 0x42;
constexpr uint8_t T30_FCF_NSS = 0x44;
constexpr uint8_t T30_FCF_FNV = 0x53;
constexpr uint8_t T30_FCF_CRP = 0x58;
constexpr uint8_t T30_FCF_DCN = 0x5F;
constexpr uint8_t T30_FCF_MPS = 0x72;
constexpr uint8_t T30_FCF_EOP = 0x74;

// Engine time counts 8 kHz sample periods, in T.38 mode as well.
constexpr int T30_SAMPLES_PER_MS = 8;
// A timer that is not running.
constexpr int T30_TIMER_OFF = -1;
// Pause between the end of a received command and the answer to it (250 ms),
// so that the far end has turned its modem round.
constexpr int T30_RESPONSE_DELAY = 2000;
// Consecutive frames with a bad FCS that end a session when exceeded: the
// line is too poor for the command-response exchange to recover.
constexpr int T30_MAX_BAD_FRAMES = 2;
// Training checks, FTTs or DIS frames beyond which the session gives up.
constexpr int T30_MAX_RETRIES = 15;
// Steps never take the engine time past this (about 37 hours), so that time
// plus the longest timer stays within an int.
constexpr int T30_TIME_LIMIT = 0x3FFFFFFF;

// Characters of a TSI or CSI.
constexpr int T30_IDENT_LEN = 20;
// The longest frame either side receives: FCF and information.
constexpr int T30_FRAME_MAX = HDLC_RX_BUFFER;

// T.30 sends the identifier last character first, each character least
// significant bit first; held here in line order, padded with spaces. Only
// the first 20 characters of the text are kept.
void t30_identifier_set(uint8_t ident[T30_IDENT_LEN], const char* text);

// Bit `bit` of a DIS or DCS in T.30's numbering (bit 1 is the first bit of
// the first information octet); 0 beyond the information octets.
int t30_bit(const uint8_t* info, int length, int bit);
// Bits 11-14 read with bit 11 most significant: the modem rates.
int t30_rate_bits(const uint8_t* info, int length);

// A command or response being built: frames with two flags between them.
struct t30_frame_words {
    uint16_t words[HDLC_BUFFER_WORDS];
    int count;
};

// Every word a flag, two counted.
void t30_words_reset(t30_frame_words* out);
// Appends a frame (FCF and information); the count moves past it and two
// flags. A frame that does not fit with its two closing flags is left out;
// 0 then, else 1.
int t30_words_append(t30_frame_words* out, int final, const uint8_t* frame, int length);

