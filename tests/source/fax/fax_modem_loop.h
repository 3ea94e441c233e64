// Test helpers for the audio modems: PRBS bit streams, seeded white noise
// scaled to a measured signal power, and bit-error counting.
#pragma once

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <random>
#include <vector>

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

}  // namespace fax_test
