// Pulse design.
#include "fax/fax_pulse_shape.h"

#include <cmath>

double fax_rrc(double t, double beta)
{
    if (std::fabs(t) < 1e-9)
        return 1.0 - beta + 4.0 * beta / M_PI;
    if (beta > 0.0 && std::fabs(std::fabs(t) - 1.0 / (4.0 * beta)) < 1e-9) {
        double a = M_PI / (4.0 * beta);
        return beta / std::sqrt(2.0) * ((1.0 + 2.0 / M_PI) * std::sin(a) + (1.0 - 2.0 / M_PI) * std::cos(a));
    }
    double num = std::sin(M_PI * t * (1.0 - beta)) + 4.0 * beta * t * std::cos(M_PI * t * (1.0 + beta));
    double den = M_PI * t * (1.0 - (4.0 * beta * t) * (4.0 * beta * t));
    return num / den;
}

namespace {

double Window(double offset, double half)
{
    return 0.5 + 0.5 * std::cos(M_PI * offset / (half + 1.0));
}

}  // namespace

std::vector<float> fax_rrc_pulse(int taps, double samples_per_symbol, double beta)
{
    std::vector<double> h(static_cast<size_t>(taps));
    double centre = (taps - 1) / 2.0;
    double sum = 0.0;
    for (int i = 0; i < taps; ++i) {
        double offset = i - centre;
        h[static_cast<size_t>(i)] = fax_rrc(offset / samples_per_symbol, beta) * Window(offset, centre);
        sum += h[static_cast<size_t>(i)];
    }
    std::vector<float> out(h.size());
    for (size_t i = 0; i < h.size(); ++i)
        out[i] = static_cast<float>(h[i] * samples_per_symbol / sum);
    return out;
}

std::vector<float> fax_rrc_bank(int taps, int phases, double samples_per_symbol, double beta)
{
    std::vector<float> bank(static_cast<size_t>(taps * phases));
    double centre = (taps - 1) / 2.0;
    for (int k = 0; k < phases; ++k) {
        double sum = 0.0;
        std::vector<double> h(static_cast<size_t>(taps));
        for (int i = 0; i < taps; ++i) {
            // Tap i meets the sample i places before the newest one.
            double offset = i - static_cast<double>(k) / phases - centre;
            h[static_cast<size_t>(i)] = fax_rrc(offset / samples_per_symbol, beta) * Window(offset, centre);
            sum += h[static_cast<size_t>(i)];
        }
        for (int i = 0; i < taps; ++i)
            bank[static_cast<size_t>(k * taps + i)] = static_cast<float>(h[static_cast<size_t>(i)] / sum);
    }
    return bank;
}
