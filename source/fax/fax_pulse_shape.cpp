// Pulse design.
#include "fax/fax_pulse_shape.h"

#include <cmath>

// Designs the root-raised-cosine filters of the modems and hands out the set the 2400-baud modems
// share. The closed-form pulse is sampled around the filter's centre, tapered by the window and
// then scaled, once for a transmit pulse and once per phase for a receive bank. The shared pair is
// built on first use, and the two shape functions at the end pass raw pointers into it to the
// transmitter and the receiver.
double fax_rrc(double t, double beta)
{
    if (std::fabs(t) < 1e-9)
        return 1.0 - beta + 4.0 * beta / M_PI;
    // The general formula is 0 / 0 here too, so the limit is used. With beta 0.25 this is one
    // symbol from the centre, which the 41-tap pulse hits at tap 30: (30 - 20) / 10 = 1.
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
    // The + 1 keeps the outermost taps above zero, also in a bank where the offset runs up to
    // almost one sample past -half.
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
    // The taps add up to samples_per_symbol. With a symbol every 10 taps, the taps that meet at
    // one sub-step therefore add up to 1 on average.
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
        // Dividing by the phase's own sum gives the phases equal gain, so the level doesn't change
        // as the symbol timing moves from one to another.
        for (int i = 0; i < taps; ++i)
            bank[static_cast<size_t>(k * taps + i)] = static_cast<float>(h[static_cast<size_t>(i)] / sum);
    }
    return bank;
}

const fax_baud2400_filters& fax_baud2400_filter_tables()
{
    // Initialising a local static is thread-safe. The vectors don't change afterwards, so the
    // data() pointers in the shapes stay valid until the program exits.
    static const fax_baud2400_filters filters{
        fax_rrc_pulse(FAX_BAUD2400_TX_TAPS, FAX_BAUD2400_SUBSTEPS * 8000.0 / 2400.0, 0.25),
        fax_rrc_bank(FAX_BAUD2400_RX_TAPS, FAX_BAUD2400_RX_PHASES, 8000.0 / 2400.0, 0.25)};
    return filters;
}

fax_qam_tx_shape fax_baud2400_tx_shape(float amplitude, int carrier_hz)
{
    return {FAX_BAUD2400_SUBSTEPS,
            FAX_BAUD2400_SUBSTEPS_PER_SYMBOL,
            FAX_BAUD2400_TX_TAPS,
            fax_baud2400_filter_tables().pulse.data(),
            amplitude,
            carrier_hz};
}

fax_qam_rx_shape fax_baud2400_rx_shape(int carrier_hz, float power_coefficient, float on_dbm0, float off_dbm0,
                                       float rms)
{
    return {carrier_hz,
            FAX_BAUD2400_RX_TAPS,
            FAX_BAUD2400_RX_PHASES,
            FAX_BAUD2400_RX_HALF_SYMBOL,
            fax_baud2400_filter_tables().bank.data(),
            power_coefficient,
            on_dbm0,
            off_dbm0,
            rms};
}
