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
    // Decimation takes its input in runs of at most this many samples (the size of its buffer beyond
    // the window).
    static constexpr int kDecimationRun = 256;

    // `table` holds `factor` phases of kTaps coefficients of one low-pass prototype at the high rate.
    RateConverterStage(Kind kind, const float* table, int factor);

    // Samples that `n` further inputs will produce from the current phase.
    int64_t OutputCount(int64_t n) const;

    // Converts `n` samples into `out` (room for OutputCount(n)); returns the samples written.
    int Process(const int16_t* in, int n, int16_t* out);

    int Factor() const { return m_factor; }

private:
    void Push(int16_t sample)  // interpolation only
    {
        m_history[m_index] = m_history[m_index + m_window] = static_cast<float>(sample);
        m_index = m_index + 1 == m_window ? 0 : m_index + 1;
    }
    template <int Vectors>
    int Interpolate(const int16_t* in, int n, int16_t* out);

    Kind m_kind;
    int m_factor;
    // Interpolation: the table turned tap-major, kTaps rows of m_lanes (the factor rounded up to
    // whole vectors, padded with zeros), so that all phases of one input are computed side by side.
    // Decimation: the whole prototype the phases were cut from (factor x kTaps), oldest input
    // first, scaled by 1 / factor, so that every input passes through the low-pass before the rate
    // drops.
    std::vector<float> m_coefficients;
    int m_lanes = 0;
    int m_window;  // inputs each output is computed from: kTaps, or factor x kTaps when decimating
    // Interpolation: the last m_window inputs twice over, so the window starting at m_index is
    // always contiguous. Decimation: the last m_window - 1 inputs, then room for one run of input.
    std::vector<float> m_history;
    int m_index = 0;
    int m_phase = 0;  // decimation only: inputs taken towards the next output
};

}  // namespace VlmMedia
