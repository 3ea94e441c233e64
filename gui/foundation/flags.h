// A 64-bit word of independent flags: the state word of calls, elements and list entries.
#pragma once

#include <cstdint>

// A plain value; each owner's thread.
class CFlags {
public:
    explicit CFlags(uint64_t value = 0) : m_word(value) {}

    uint64_t Get() const { return m_word; }
    // word |= mask; true when the word changed.
    bool Set(uint64_t mask);
    // (word & mask) == value.
    bool Test(uint64_t value, uint64_t mask) const { return (m_word & mask) == value; }
    bool TestAll(uint64_t mask) const { return (m_word & mask) == mask; }
    // word = set | (word & ~clear): a bit in both masks ends set. True when changed.
    bool Modify(uint64_t setMask, uint64_t clearMask);
    // on: Modify(mask1, mask2); off: Modify(mask2, mask1).
    bool Change(bool on, uint64_t mask1, uint64_t mask2);
    // The n lowest bits set, n taken modulo 32.
    void SetLowBits(unsigned n);
    bool SetBit(unsigned n, bool on);

private:
    uint64_t m_word;
};
