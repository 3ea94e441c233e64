// Test helpers for the audio modems: PRBS bit streams, seeded white noise
// scaled to a measured signal power, bit-error counting, and lines whose
// clock or carrier is off.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fax/fax_sine.h"

namespace fax_test {

// A 2^11 - 1 pseudo-random sequence (x^11 + x^9 + 1), and its checker,
// which locks onto the received stream (a bit after every 11 good ones).
struct Prbs {
    uint32_t reg = 0x7FF;
    int limit = -1;  // bits to give; -1 for no end
    int given = 0;
    int Next()
    {
        if (limit >= 0 && given >= limit)
            return -1;
        ++given;
        int bit = static_cast<int>(((reg >> 10) ^ (reg >> 8)) & 1);
        reg = ((reg << 1) | static_cast<uint32_t>(bit)) & 0x7FF;
        return bit;
    }
    static int Source(void* user) { return static_cast<Prbs*>(user)->Next(); }
};

struct PrbsChecker {
    uint32_t reg = 0;
    int filled = 0;
    bool locked = false;
    long bits = 0;    // checked once locked
    long max_bits = -1;  // stop checking here (the trailing ones are no data)
    long errors = 0;
    int ended = 0;    // -1 told by the receiver
    void Put(int bit)
    {
        if (bit < 0) {
            ++ended;
            return;
        }
        int expected = static_cast<int>(((reg >> 10) ^ (reg >> 8)) & 1);
        if (filled >= 11) {
            if (!locked) {
                // Lock after 40 good predictions in a row.
                good = expected == bit ? good + 1 : 0;
                if (good >= 40)
                    locked = true;
            } else if (max_bits < 0 || bits < max_bits) {
                ++bits;
                if (expected != bit)
                    ++errors;
            }
        } else {
            ++filled;
        }
        reg = ((reg << 1) | static_cast<uint32_t>(bit)) & 0x7FF;
    }
    static void Sink(void* user, int bit) { static_cast<PrbsChecker*>(user)->Put(bit); }
    int good = 0;
};

inline double MeanSquare(const std::vector<int16_t>& s)
{
    double sum = 0.0;
    for (int16_t x : s)
        sum += static_cast<double>(x) * x;
    return s.empty() ? 0.0 : sum / static_cast<double>(s.size());
}

// Adds white Gaussian noise snr_db below the signal's mean square, measured
// over the signal's samples that are not silent.
inline std::vector<int16_t> WithNoise(const std::vector<int16_t>& s, double snr_db, uint32_t seed)
{
    double power = 0.0;
    long count = 0;
    for (int16_t x : s)
        if (x != 0) {
            power += static_cast<double>(x) * x;
            ++count;
        }
    power = count ? power / static_cast<double>(count) : 0.0;
    double sigma = std::sqrt(power / std::pow(10.0, snr_db / 10.0));
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        double v = s[i] + noise(gen);
        out[i] = static_cast<int16_t>(std::lround(std::fmin(32767.0, std::fmax(-32768.0, v))));
    }
    return out;
}

// The signal as a sender whose clock runs `ppm` fast would have made it
// (windowed-sinc interpolation, so the resampling adds no noise of its own).
inline std::vector<int16_t> Resampled(const std::vector<int16_t>& s, double ppm)
{
    constexpr int kHalf = 16;
    double step = 1.0 + ppm * 1e-6;
    std::vector<int16_t> out;
    for (double t = kHalf; t < static_cast<double>(s.size()) - kHalf - 1; t += step) {
        auto i = static_cast<long>(t);
        double f = t - static_cast<double>(i);
        double acc = 0.0;
        for (int k = -kHalf + 1; k <= kHalf; ++k) {
            double x = k - f;
            double window = 0.5 + 0.5 * std::cos(M_PI * x / (kHalf + 1));
            double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            acc += s[static_cast<size_t>(i + k)] * sinc * window;
        }
        out.push_back(static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, acc)))));
    }
    return out;
}

// Every frequency of the signal moved by `hz`, as a line with a carrier
// offset does it: single sideband through a Hilbert filter.
inline std::vector<int16_t> FrequencyShifted(const std::vector<int16_t>& s, double hz)
{
    constexpr int kTaps = 63;
    double h[kTaps];
    for (int k = 0; k < kTaps; ++k) {
        int d = k - kTaps / 2;
        double window = 0.54 - 0.46 * std::cos(2.0 * M_PI * k / (kTaps - 1));
        h[k] = d % 2 != 0 ? 2.0 / (M_PI * d) * window : 0.0;
    }
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        double q = 0.0;
        for (int k = 0; k < kTaps && static_cast<size_t>(k) <= i; ++k)
            q += h[k] * s[i - static_cast<size_t>(k)];
        double in = i >= kTaps / 2 ? s[i - kTaps / 2] : 0.0;
        double a = 2.0 * M_PI * hz * static_cast<double>(i) / 8000.0;
        double v = in * std::cos(a) - q * std::sin(a);
        out[i] = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
    }
    return out;
}

// Signals that are no training, four seconds each: loud noise (about
// -15 dBm0), weak noise (about -52 dBm0) and a steady 1800 Hz tone.
struct NotTraining {
    std::vector<int16_t> loud = std::vector<int16_t>(8000 * 4);
    std::vector<int16_t> weak = std::vector<int16_t>(8000 * 4);
    std::vector<int16_t> tone = std::vector<int16_t>(8000 * 4);
    NotTraining()
    {
        std::mt19937 gen(5);
        std::normal_distribution<double> loud_noise(0.0, 3000.0);
        std::normal_distribution<double> weak_noise(0.0, 40.0);
        for (size_t i = 0; i < loud.size(); ++i) {
            loud[i] = static_cast<int16_t>(std::lround(loud_noise(gen)));
            weak[i] = static_cast<int16_t>(std::lround(weak_noise(gen)));
        }
        fax_sine_init();
        uint32_t phase = 0;
        for (auto& s : tone) {
            s = static_cast<int16_t>(5000.0f * fax_cos(phase));
            phase += static_cast<uint32_t>(fax_phase_increment(1800));
        }
    }
};

}  // namespace fax_test
