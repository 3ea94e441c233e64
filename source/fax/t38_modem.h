// The T.38 modem emulation: the T.30 layer's modem operations as T.38
// indicator and data packets, and received frames and image data fed back
// to it bit by bit.
#pragma once

#include <cstdint>

#include "fax/fax_chunk.h"
#include "fax/fax_log.h"
#include "fax/hdlc.h"
#include "fax/pointer_list.h"
#include "fax/t38_ifp.h"

struct fax_modem;

// Room for received frames in flag words (two between frames).
constexpr int T38_MODEM_FRAME_WORDS = HDLC_BUFFER_WORDS;
// Image data octets per T.38 packet: small enough to leave room for the
// redundancy of several packets in one datagram.
constexpr int T38_MODEM_IMAGE_PACKET = 80;
// Bits pulled per step beyond the bit rate's share, so that the far end's
// gateway never runs dry: V.21, image data during the first steps of a
// transmission, and image data after them.
constexpr int T38_MODEM_V21_AHEAD_BITS = 8;
constexpr int T38_MODEM_IMAGE_AHEAD_BITS_START = 64;
constexpr int T38_MODEM_IMAGE_AHEAD_BITS = 4;
// Steps of a transmission that pull the larger lead.
constexpr int T38_MODEM_IMAGE_START_STEPS = 13;
// Sample periods per second: time in the fax engine counts 8 kHz periods.
constexpr int T38_MODEM_SAMPLE_RATE = 8000;

// Owned by the fax stream's engine object and used on its thread only. The
// T.38 gateway layer creates it (t38_modem_init), writes the received side
// (frame words, chunk queue and the flags marked "gateway") as packets
// arrive, and releases it (t38_modem_release); the modem dispatchers drive
// the rest.
struct t38_modem_state {
    t38_ifp_state* ifp;  // not owned: where indicators and data go
    fax_log* log;        // not owned

    // Received frames, appended by the gateway: address, control,
    // information and a recomputed FCS (made to fail for a frame the far end
    // reported bad), two flag words after each.
    uint16_t frame_words[T38_MODEM_FRAME_WORDS];
    int frame_count;
    hdlc_tx_state serializer;  // turns the frame words into the bits T.30 reads
    int serializer_ready;

    int v21_preamble;   // gateway: the far end started V.21 flags
    int frames_ready;   // gateway: an HDLC signal end or a final frame arrived
    int final_frame;    // gateway: the frames include a final one
    int training_seen;  // gateway: a high-speed training indicator arrived
    int data_end;       // gateway: the image data ended

    lnode* chunks;      // gateway appends received image data (fax_chunk), owned
    fax_chunk* chunk;   // the chunk being delivered, owned
    int chunk_index;    // next octet of it

    // V.21 transmission: the T.30 bit stream is deframed again so that the
    // frames go out as T.38 HDLC data.
    hdlc_rx_state deframer;
    uint8_t deframer_buffer[HDLC_RX_BUFFER];
    int hdlc_active;
    int v21_flags_sent;

    // Image transmission (TCF and pages).
    int image_active;
    uint8_t image_octet;  // bits so far, first bit in bit 0
    uint8_t image_bits;
    uint8_t packet[T38_MODEM_IMAGE_PACKET];
    int packet_count;
    int flush_pending;
    int image_steps;      // -1 before the first step of a transmission

    float carry;          // the part of a bit not yet pulled
};

// Clears the state, binds the IFP sender and the log, and empties the
// received side (two flag words, no chunks).
void t38_modem_init(t38_modem_state* s, t38_ifp_state* ifp, fax_log* log);
// Frees every received chunk not yet delivered.
void t38_modem_release(t38_modem_state* s);
// The frame words back to two flag words, every word HDLC_FLAG_WORD.
void t38_modem_reset_frames(t38_modem_state* s);
// A receive or transmit set-up: received frames are serialised afresh.
void t38_modem_mode_changed(t38_modem_state* s);

// One transmit step of n sample periods for the dispatcher's mode, pulling
// from its bit source: n, or -1 when the source is exhausted or the mode
// has no T.38 data type.
int t38_modem_tx(fax_modem* m, int n);
// One receive step: n, or -1 when the received signal ended.
int t38_modem_rx(fax_modem* m, int n);

void t38_modem_tx_silence(fax_modem* m);
void t38_modem_tx_cng(fax_modem* m);
void t38_modem_tx_ced(fax_modem* m);
void t38_modem_tx_v21_flags(fax_modem* m);
// Ends any transmission in progress and announces the training of the
// dispatcher's mode; nothing is sent for V.21 and V.29/4800bps.
void t38_modem_tx_training(fax_modem* m);
