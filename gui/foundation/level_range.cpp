// The range a level meter has seen.
#include "foundation/level_range.h"

void CLevelRange::Add(double level)
{
    if (level <= kLevelFloor)
        return;
    if (m_minimum == 0.0) {
        m_minimum = level;
        m_maximum = level;
    } else if (level < m_minimum) {
        m_minimum = level;
    } else if (level > m_maximum) {
        m_maximum = level;
    }
    m_last = level - m_minimum;
}

void CLevelRange::Reset()
{
    m_minimum = 0.0;
    m_maximum = 0.0;
    m_last = 0.0;
}
