// A 64-bit word of independent flags.
#include "foundation/flags.h"

bool CFlags::Set(uint64_t mask)
{
    return Modify(mask, 0);
}

bool CFlags::Modify(uint64_t setMask, uint64_t clearMask)
{
    uint64_t before = m_word;
    m_word = setMask | (m_word & ~clearMask);
    return m_word != before;
}

bool CFlags::Change(bool on, uint64_t mask1, uint64_t mask2)
{
    return on ? Modify(mask1, mask2) : Modify(mask2, mask1);
}

void CFlags::SetLowBits(unsigned n)
{
    n %= 32;
    m_word = (uint64_t{1} << n) - 1;
}

bool CFlags::SetBit(unsigned n, bool on)
{
    return Change(on, uint64_t{1} << (n % 64), 0);
}
