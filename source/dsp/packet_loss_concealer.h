// Makes up lost 10 ms blocks of 8000 Hz speech by repeating its last pitch period (G.711 Appendix I).
#pragma once

#include <cstdint>

// One instance per decoder; used only by the thread that decodes that stream (no lock).
class PacketLossConcealer {
public:
    // Samples per block: every call works on exactly this many 16-bit samples.
    static constexpr int kBlockSamples = 80;
    // Shortest and longest pitch period searched (200 Hz .. 66.7 Hz at 8000 Hz).
    static constexpr int kPitchMin = 40;
    static constexpr int kPitchMax = 120;
    // Longest overlap-add at a join: a quarter of the longest period.
    static constexpr int kOverlapMax = kPitchMax / 4;
    // Enough history for three periods plus the join.
    static constexpr int kHistoryLength = 3 * kPitchMax + kOverlapMax;

    PacketLossConcealer();

    // Hands over one good decoded block. After a loss its start is rewritten
    // to fade from the made-up signal into the real one.
    void AddToHistory(int16_t* block);

    // Writes one made-up block in place of a lost one.
    void Conceal(int16_t* block);

    // Consecutive blocks concealed since the last good one.
    int ErasureCount() const { return m_erasureCount; }
    // Pitch period found at the start of the current loss (0 before any loss).
    int PitchPeriod() const { return m_pitch; }

private:
    int FindPitch() const;
    void ReadPitchBuffer(int16_t* out, int count);
    void ScaleSpeech(int16_t* out) const;
    void SaveSpeech(const int16_t* block);
    void OverlapAddAtEnd(int16_t* block, const int16_t* madeUp, int count) const;

    int m_erasureCount = 0;
    int m_pitchOffset = 0;      // read position inside the pitch buffer
    int m_pitch = 0;
    int m_pitchBufferLength = 0;
    int m_overlap = 0;          // a quarter of the pitch period
    int m_pitchBufferStart = 0; // index into m_pitchBuffer; the buffer always ends at kHistoryLength
    float m_lastQuarter[kOverlapMax] = {};
    int16_t m_history[kHistoryLength] = {};
    float m_pitchBuffer[kHistoryLength] = {};
};
