// The self-synchronising scramblers of the high-speed fax modems.
#pragma once

#include <cstdint>

// 1 + x^-6 + x^-7 with the guard against repeating patterns of V.27 ter, or
// 1 + x^-18 + x^-23 (V.29, V.17). Owned by one modem, on its thread.
struct fax_scrambler {
    uint32_t reg;     // the last line bits, newest in bit 0
    int guard_count;  // bits in a row that repeat an earlier one (V.27 ter)
    int v27ter;
};

void fax_scrambler_init(fax_scrambler* s, int v27ter);
int fax_scramble(fax_scrambler* s, int bit);
int fax_descramble(fax_scrambler* s, int line_bit);
