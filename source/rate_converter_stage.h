// One polyphase stage of the device-rate converter: interpolate by a factor, or decimate by one.
#pragma once

#include <cstdint>
#include <vector>

namespace VlmMedia {

// Owned by one direction of a DeviceRateConverter and run only by that direction's thread (no lock).
class RateConverterStage {
public:
    enum class Kind { Interpolate, Decimate };
    static constexpr int kTaps = 20;

    // `table` holds `factor` phases of kTaps coefficients of one low-pass prototype at the high rate.
    RateConverterStage(Kind kind, const float* table, int factor);

    // Samples that `n` further inputs will produce from the current phase.
    int64_t OutputCount(int64_t n) const;

    // Converts `n` samples into `out` (room for OutputCount(n)); returns the samples written.
    int Process(const int16_t* in, int n, int16_t* out);

    int Factor() const { return m_factor; }

private:
    void Push(int16_t sample);
    float Dot(const float* coefficients) const;

    Kind m_kind;
    int m_factor;
    // Interpolation: the table's phases as they are (kTaps each). Decimation: the whole prototype
    // the phases were cut from (factor x kTaps), oldest input first, scaled by 1 / factor, so that
    // every input passes through the low-pass before the rate drops.
    std::vector<float> m_coefficients;
    int m_window;  // inputs each output is computed from: kTaps, or factor x kTaps when decimating
    // The last m_window inputs twice over, so the window starting at m_index is always contiguous.
    std::vector<float> m_history;
    int m_index = 0;
    int m_phase = 0;  // decimation only: inputs taken towards the next output
};

}  // namespace VlmMedia
