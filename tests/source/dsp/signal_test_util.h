// Small signal helpers shared by the signal-processing tests: tones and their measured quality.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace signal_test {

inline std::vector<int16_t> Tone(int samples, double frequency, double rate, double amplitude, double phase = 0.0)
{
    const double pi = std::acos(-1.0);
    std::vector<int16_t> out(samples);
    for (int n = 0; n < samples; ++n)
        out[n] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * pi * frequency * n / rate + phase)));
    return out;
}

// Signal-to-noise ratio in dB of `x` as a sinusoid of `frequency`: the best fit of amplitude, phase
// and offset counts as signal, whatever is left over as noise.
inline double ToneSnrDb(const int16_t* x, int n, double frequency, double rate)
{
    const double pi = std::acos(-1.0);
    // Least squares over the basis sin, cos, 1 (normal equations, 3 x 3).
    double a[3][3] = {}, b[3] = {};
    for (int i = 0; i < n; ++i) {
        const double w = 2 * pi * frequency * i / rate;
        const double basis[3] = {std::sin(w), std::cos(w), 1.0};
        for (int r = 0; r < 3; ++r) {
            b[r] += basis[r] * x[i];
            for (int c = 0; c < 3; ++c) a[r][c] += basis[r] * basis[c];
        }
    }
    // Gaussian elimination.
    for (int p = 0; p < 3; ++p)
        for (int r = p + 1; r < 3; ++r) {
            const double f = a[r][p] / a[p][p];
            for (int c = p; c < 3; ++c) a[r][c] -= f * a[p][c];
            b[r] -= f * b[p];
        }
    double coef[3];
    for (int r = 2; r >= 0; --r) {
        double s = b[r];
        for (int c = r + 1; c < 3; ++c) s -= a[r][c] * coef[c];
        coef[r] = s / a[r][r];
    }
    double signal = 0, noise = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 2 * pi * frequency * i / rate;
        const double fit = coef[0] * std::sin(w) + coef[1] * std::cos(w);
        signal += fit * fit;
        const double e = x[i] - fit - coef[2];
        noise += e * e;
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

inline double Rms(const int16_t* x, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / n);
}

}  // namespace signal_test
