// The error-correction block store: a coded page cut into FCD frames of 64
// or 256 octets, and the block of selected frames sent after a PPR.
//
// The fax engine never enables error correction; the store is complete so
// that a transmitter can, and is kept apart from the page store it reads.
#pragma once

#include <cstdint>

#include "fax/t4_pages.h"

// T.30 facsimile control fields in line order (first bit most significant).
constexpr uint8_t T30_FCF_FCD = 0x60;
constexpr uint8_t T30_FCF_RCP = 0x61;
// Frames of a block, and the flag words one frame occupies: a 256-octet FCD
// frame (address, control, FCF, frame number, data, FCS) and two flags.
constexpr int T4_ECM_MAX_FRAMES = 256;
constexpr int T4_ECM_SLOT_WORDS = 264;
// Copies of RCP closing a block, and the flags that follow them.
constexpr int T4_ECM_RCP_COPIES = 3;
constexpr int T4_ECM_TRAILING_FLAGS = 128;
// The block as sent; anything longer is refused.
constexpr int T4_ECM_BLOCK_WORDS = 136752;
// Bytes of the 256-bit frame selection map of a PPR.
constexpr int T4_ECM_MAP_OCTETS = T4_ECM_MAX_FRAMES / 8;

// Part of one fax transmitter; used on that transmitter's thread only.
struct t4_ecm_store {
    int frame_size;                     // 64 or 256 octets of page data per FCD
    int frames;                         // FCD frames in the current block
    uint16_t* slots;                    // owned: T4_ECM_MAX_FRAMES + 1 slots, RCP last
    int slot_words[T4_ECM_MAX_FRAMES + 1];
    uint8_t map[T4_ECM_MAP_OCTETS];     // frame i selected: bit 0x80 >> (i % 8) of octet i / 8
    uint16_t* block;                    // owned: the block as last assembled
    int block_words;
};

// 0, or -1 for a frame size other than 64 or 256 or when memory is short.
int t4_ecm_init(t4_ecm_store* store, int frame_size);
void t4_ecm_free(t4_ecm_store* store);

// Builds the next block from the page store's coded page: FCD frames until
// 256 are built or the page data runs out, then RCP; every frame selected.
// Returns the FCD frames built (0 once the page is used up).
int t4_ecm_build(t4_ecm_store* store, t4_pages* pages);
// A PPR's map of frames to send again replaces the selection.
void t4_ecm_select(t4_ecm_store* store, const uint8_t map[T4_ECM_MAP_OCTETS]);
// Assembles the selected frames, three RCPs and the trailing flags; the words
// (owned by the store) and their count, or null when they would not fit.
const uint16_t* t4_ecm_block(t4_ecm_store* store, int* count);
