// Scramblers.
#include "fax/fax_scrambler.h"

namespace {

// V.27 ter inverts one bit once the output has repeated the bit 8, 9 or 12
// places back for this many bits in a row, so the line never carries a
// short repeating pattern.
constexpr int kGuardLimit = 33;

int Taps(const fax_scrambler* s)
{
    if (s->v27ter)
        return static_cast<int>(((s->reg >> 5) ^ (s->reg >> 6)) & 1);
    return static_cast<int>(((s->reg >> 17) ^ (s->reg >> 22)) & 1);
}

// The guard looks at the line bit against the bits 8, 9 and 12 places back.
bool Repeats(const fax_scrambler* s, int line_bit)
{
    auto b = static_cast<uint32_t>(line_bit);
    return ((((s->reg >> 7) ^ b) & ((s->reg >> 8) ^ b) & ((s->reg >> 11) ^ b)) & 1) == 0;
}

void Guard(fax_scrambler* s, int line_bit)
{
    if (Repeats(s, line_bit))
        ++s->guard_count;
    else
        s->guard_count = 0;
}

}  // namespace

void fax_scrambler_init(fax_scrambler* s, int v27ter)
{
    s->reg = 0;
    s->guard_count = 0;
    s->v27ter = v27ter;
}

int fax_scramble(fax_scrambler* s, int bit)
{
    int out = (bit ^ Taps(s)) & 1;
    if (s->v27ter) {
        if (s->guard_count >= kGuardLimit) {
            out ^= 1;
            s->guard_count = 0;
        } else {
            Guard(s, out);
        }
    }
    s->reg = (s->reg << 1) | static_cast<uint32_t>(out);
    return out;
}

int fax_descramble(fax_scrambler* s, int line_bit)
{
    line_bit &= 1;
    int out = line_bit ^ Taps(s);
    if (s->v27ter) {
        if (s->guard_count >= kGuardLimit) {
            out ^= 1;
            s->guard_count = 0;
        } else {
            Guard(s, line_bit);
        }
    }
    s->reg = (s->reg << 1) | static_cast<uint32_t>(line_bit);
    return out;
}
