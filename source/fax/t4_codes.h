// The one-dimensional (Modified Huffman) codes of ITU-T T.4.
#pragma once

#include <cstdint>

enum t4_colour { T4_BLACK = 0, T4_WHITE = 1 };

// Pseudo runs that share the table with the real ones.
constexpr int T4_RUN_FILL = -2;  // one 0 fill bit
constexpr int T4_RUN_EOL = -1;   // eleven 0 bits and a 1
constexpr int T4_EOL_BITS = 12;

// Per colour: fill, EOL, terminating codes 0..63, make-up codes 64..1728 of
// the colour and the extended make-up codes 1792..2560 common to both.
constexpr int T4_CODES_PER_COLOUR = 106;
constexpr int T4_MAX_RUN_CODED = 2560;  // the longest single make-up code

struct t4_code {
    uint8_t bits;     // code length
    uint16_t code;    // the code, first bit in the most significant of `bits`
    uint16_t lsb;     // the same code with its first bit in bit 0
    int16_t run;
};

// Sorted by run; index 0 black, 1 white.
extern const t4_code t4_code_table[2][T4_CODES_PER_COLOUR];

// The index of the entry for `run`, or of the longest run below it when the
// table has no exact entry; runs from -2 up.
int t4_code_index(int run);
