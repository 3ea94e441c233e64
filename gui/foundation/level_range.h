// The range a level meter has seen: the quietest and loudest level and the last one above the quietest.
#pragma once

// A plain value, its owner's thread (the GUI thread).
class CLevelRange {
public:
    // Levels in dB. One at or below kLevelFloor is silence and ignored. While
    // the minimum is 0 (fresh or reset) the level starts the range.
    void Add(double level);
    double GetRange() const { return m_maximum - m_minimum; }
    double GetLast() const { return m_last; }
    void Reset();

    // The engine reports silence far below this.
    static constexpr double kLevelFloor = -100.0;

private:
    double m_minimum = 0.0;
    double m_maximum = 0.0;
    double m_last = 0.0;
};
