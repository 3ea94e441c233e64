// High-speed receiver front end.
#include "fax/fax_qam_rx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fax/fax_modem_trace.h"
#include "fax/fax_sine.h"

namespace {

// The equaliser has 16 taps, 15 of them used around the centre, T/2 apart:
// its output belongs to the point 7 halves of a symbol back.
constexpr int kEqTaps = 16;
constexpr int kEqCentre = 7;
// One turn of the 32-bit carrier phase; its top 16 bits index the sine table.
constexpr double kCycle = 4294967296.0;

}  // namespace

void fax_qam_rx_init(fax_qam_rx* rx, const fax_qam_rx_shape& shape, float eq_step, float timing_gain)
{
    fax_sine_init();
    rx->shape = shape;
    fax_power_meter_init(&rx->power, shape.power_coefficient);
    rx->carrier = 0;
    rx->on_power = fax_power_of_dbm0(shape.on_dbm0);
    rx->off_power = fax_power_of_dbm0(shape.off_dbm0);
    rx->gain = 0.0f;
    rx->agc = 1;
    rx->phase = 0;
    // Kept as a double so that the small frequency corrections of fax_qam_rx_track add up instead
    // of being rounded away.
    rx->increment = shape.carrier_hz * kCycle / FAX_SAMPLE_RATE;
    std::fill(rx->ring, rx->ring + 2 * FAX_QAM_RX_MAX_TAPS, std::complex<float>());
    rx->ring_write = 0;
    rx->timing = 0;
    rx->timing_adjust = 0.0f;
    rx->timing_gain = timing_gain;
    fax_equalizer_init(&rx->eq, kEqTaps, kEqCentre, eq_step);
    std::fill(rx->points, rx->points + FAX_QAM_RX_POINTS, std::complex<float>());
    rx->parity = 0;
    rx->z = {};
}

namespace {

// Makes one half-symbol point from the last `taps` mixed samples and appends it to both the
// equaliser and rx->points, which keeps the two in step for AdjustTiming.
void Interpolated(fax_qam_rx* rx, int phase)
{
    const fax_qam_rx_shape& s = rx->shape;
    const float* h = s.bank + phase * s.taps;
    // Samples are stored twice, `taps` apart, so the window ending here is contiguous wherever
    // ring_write stands. This needs taps <= FAX_QAM_RX_MAX_TAPS.
    const std::complex<float>* newest = rx->ring + rx->ring_write + s.taps - 1;
    float re = 0.0f;
    float im = 0.0f;
    for (int i = 0; i < s.taps; ++i) {
        re += newest[-i].real() * h[i];
        im += newest[-i].imag() * h[i];
    }
    std::complex<float> y{re, im};
    fax_equalizer_insert(&rx->eq, y);
    std::copy(rx->points + 1, rx->points + FAX_QAM_RX_POINTS, rx->points);
    rx->points[FAX_QAM_RX_POINTS - 1] = y;
}

// Gardner's error over the two symbol points around the equaliser's centre
// and the point between them: positive when the points come late.
void AdjustTiming(fax_qam_rx* rx)
{
    const std::complex<float>* p = rx->points + FAX_QAM_RX_POINTS - 1 - kEqCentre;
    std::complex<float> now = p[0];
    std::complex<float> mid = p[-1];
    std::complex<float> before = p[-2];
    // Dividing by the energy makes the error independent of the level; the small constant prevents
    // a division by zero on silence.
    float energy = 0.5f * (std::norm(now) + std::norm(before)) + 1e-9f;
    float e = ((now - before) * std::conj(mid)).real() / energy;
    e = std::clamp(e, -1.0f, 1.0f);
    rx->timing_adjust += e * rx->timing_gain * static_cast<float>(rx->shape.phases);
    // Only whole steps can move the timing. An adjustment of 2.6 moves it by 2 and carries 0.6
    // over; -2.6 moves it by -2 and carries -0.6.
    int whole = static_cast<int>(rx->timing_adjust);
    rx->timing += whole;
    rx->timing_adjust -= static_cast<float>(whole);
}

}  // namespace

fax_qam_rx_event fax_qam_rx_sample(fax_qam_rx* rx, int16_t x)
{
    const fax_qam_rx_shape& s = rx->shape;
    float power = fax_power_meter_update(&rx->power, x);
    // Two thresholds give hysteresis: a new carrier must rise above on_power, and one already
    // found is kept until it falls below off_power.
    if (!rx->carrier) {
        if (power <= rx->on_power)
            return FAX_QAM_RX_NOTHING;
        rx->carrier = 1;
        fax_modem_trace("CARRIER\n");
    } else if (power < rx->off_power) {
        fax_modem_trace("NO CARRIER\n");
        return FAX_QAM_RX_CARRIER_LOST;
    }
    // A passband signal of envelope A has power A * A / 2 and mixing down halves its amplitude, so
    // the factor 2 brings the filtered points to the wanted rms. With agc off the last gain stays
    // in force.
    if (rx->agc)
        rx->gain = s.rms * std::sqrt(2.0f / power);
    uint32_t p = rx->phase >> 16;
    float v = x * rx->gain;
    std::complex<float> mixed{v * fax_cos(p), -v * fax_sin(p)};
    // Going through int64_t lets the sum wrap modulo one cycle, for a negative increment as well.
    rx->phase += static_cast<uint32_t>(static_cast<int64_t>(rx->increment));
    rx->ring[rx->ring_write] = mixed;
    rx->ring[rx->ring_write + s.taps] = mixed;
    if (++rx->ring_write >= s.taps)
        rx->ring_write = 0;

    // With 144 phases and half_symbol 240, timing runs 144, 48, -48, 96, 0, -96, 48 from the
    // start: three points in five samples, and a sample that leaves it negative gives none. The
    // first value is past the last phase, hence the limit to 143 below.
    rx->timing += s.phases;
    if (rx->timing < 0)
        return FAX_QAM_RX_NOTHING;
    Interpolated(rx, std::min(rx->timing, s.phases - 1));
    rx->timing -= s.half_symbol;
    rx->parity ^= 1;
    // Points come two to a symbol. Both enter the equaliser, but its output is taken at every
    // second one.
    if (!rx->parity)
        return FAX_QAM_RX_NOTHING;
    rx->z = fax_equalizer_output(&rx->eq);
    AdjustTiming(rx);
    return FAX_QAM_RX_SYMBOL;
}

void fax_qam_rx_track(fax_qam_rx* rx, std::complex<float> decided, float phase_gain, float freq_gain)
{
    fax_equalizer_update(&rx->eq, decided - rx->z);
    // A decided point at zero has no phase to compare with, so the carrier loops are left alone.
    if (std::norm(decided) <= 0.0f)
        return;
    // Positive when the received point is ahead of the decided one. Advancing the mixer then turns
    // later points back, because it multiplies by the conjugate carrier.
    float angle = std::arg(rx->z * std::conj(decided));
    rx->phase += static_cast<uint32_t>(static_cast<int32_t>(angle * phase_gain * 65536.0f));
    rx->increment += angle * freq_gain * 65536.0;
}

// The stored samples, points, equaliser and current symbol must turn together with the mixer, or
// the filters would combine old and new samples at different angles. Only the angle reaches the
// mixer, so phasor should have length 1.
void fax_qam_rx_rotate(fax_qam_rx* rx, std::complex<float> phasor)
{
    for (auto& v : rx->ring)
        v *= phasor;
    for (auto& v : rx->points)
        v *= phasor;
    fax_equalizer_rotate(&rx->eq, phasor);
    rx->z *= phasor;
    // The mixer turns by the opposite angle from now on.
    rx->phase -= static_cast<uint32_t>(static_cast<int32_t>(fax_phase_of_angle(std::arg(phasor)) * 65536.0f));
}
