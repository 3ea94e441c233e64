// V.27 ter transmitter and receiver.
#include "fax/v27ter_modem.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "fax/fax_modem_trace.h"
#include "fax/fax_pulse_shape.h"

namespace {

constexpr int kCarrierHz = 1800;
constexpr float kAmplitude = 6485.975f;
// Pulse and receive filter roll-off: V.27 ter's 50 % raised cosine,
// shared between both ends.
constexpr double kRollOff = 0.5;
constexpr float kPowerCoefficient = 0.02f;
constexpr float kCarrierOnDbm0 = -43.0f;
constexpr float kCarrierOffDbm0 = -48.0f;
constexpr float kEqStep = 0.04f;
// Carrier loop, per radian of error a symbol: phase units of a cycle / 65536
// moved at once, and added to the increment of every sample.
constexpr float kPhaseGain = 305.17578f;
constexpr float kFreqGain = 4.052588f;
// Timing: a quick pull while the reversals arrive, then a slow one.
constexpr float kTimingGainTraining = 0.05f;
constexpr float kTimingGainData = 0.01f;
// Symbols counted before looking for reversals, while the timing settles;
// how long a search may take (the long sequence's tone and silence, and
// more); symbols of training; the error that fails it.
constexpr int kSettleSymbols = 30;
constexpr int kSearchLimit = 600;
constexpr int kTrainSymbols = 1000;
constexpr int kErrorCheckFrom = 214;
constexpr float kErrorLimit = 0.25f;  // mean square, on points of unit size
constexpr int kOnesToStart = 8;
// The scrambler's register when the equaliser conditioning starts.
constexpr uint32_t kConditioningStart = 0x3C;

struct Rate {
    int bits;          // a symbol
    int baud;
    int substeps;      // a sample
    int substeps_per_symbol;
    int taps;
    int rx_taps;
    int rx_phases;
    int rx_half_symbol;
    // Long training: tone, silence, reversals, 2-phase scrambled ones, ones
    // at the data rate, data, end; short training starts at the reversals.
    int seg_end[2][4];  // [short, long]: reversals end, 2-phase ones end, data, stop
};

const Rate kRates[2] = {
    {2, 1200, 3, 20, 81, 27, 12, 40, {{50, 1124, 1133, 1260}, {314, 1388, 1397, 1524}}},
    {3, 1600, 1, 5, 31, 27, 8, 20, {{50, 1124, 1133, 1260}, {402, 1476, 1485, 1612}}},
};
constexpr int kToneEnd[2] = {234, 312};
constexpr int kSilenceEnd[2] = {264, 352};

const Rate& RateOf(int bit_rate)
{
    return kRates[bit_rate == 4800 ? 1 : 0];
}

// Gray-coded phase changes, in 45 degree steps, by dibit or tribit (first
// bit most significant).
constexpr int kDibitSteps[4] = {0, 2, 6, 4};                 // 00 0, 01 90, 10 270, 11 180
constexpr int kTribitSteps[8] = {1, 0, 2, 3, 6, 7, 5, 4};  // 000 45, 001 0, 010 90, 011 135, 100 270, 101 315, 110 225, 111 180

std::complex<float> Point(int index)
{
    double a = index * M_PI / 4.0;
    return {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

struct Filters {
    std::vector<float> pulse[2];
    std::vector<float> bank[2];
    Filters()
    {
        for (int r = 0; r < 2; ++r) {
            const Rate& rate = kRates[r];
            pulse[r] = fax_rrc_pulse(rate.taps, static_cast<double>(rate.substeps) * 8000.0 / rate.baud, kRollOff);
            bank[r] = fax_rrc_bank(rate.rx_taps, rate.rx_phases, 8000.0 / rate.baud, kRollOff);
        }
    }
};

const Filters& FilterTables()
{
    static const Filters filters;
    return filters;
}

int ScrambledBits(fax_v27ter_tx* t, int bits, bool data)
{
    int word = 0;
    for (int i = 0; i < bits; ++i) {
        int bit = 1;
        if (data && !t->source_ended) {
            bit = t->source ? t->source(t->source_user) : -1;
            if (bit < 0) {
                t->source_ended = 1;
                t->symbols = t->data_at;
                bit = 1;
            }
        }
        word = (word << 1) | fax_scramble(&t->scrambler, bit);
    }
    return word;
}

std::complex<float> NextSymbol(fax_qam_tx* out)
{
    auto* t = static_cast<fax_v27ter_tx*>(out->modem);
    const Rate& rate = RateOf(t->bit_rate);
    int r = t->bit_rate == 4800 ? 1 : 0;
    const int* seg = rate.seg_end[t->long_train];
    int n = t->symbols++;
    if (t->long_train && n < kToneEnd[r])
        return Point(t->index);
    if (t->long_train && n < kSilenceEnd[r])
        return {};
    if (n < seg[0]) {
        t->index = (t->index + 4) & 7;
        return Point(t->index);
    }
    if (n < seg[1]) {
        // Equaliser conditioning at either rate: scrambled ones as tribits
        // from a known register, the first bit of each choosing 0 or 180
        // degrees, so that a receiver can check every point.
        if (n == seg[0]) {
            fax_scrambler_init(&t->scrambler, 1);
            t->scrambler.reg = kConditioningStart;
        }
        int word = ScrambledBits(t, 3, false);
        if (word >> 2)
            t->index = (t->index + 4) & 7;
        return Point(t->index);
    }
    if (t->source_ended && n > t->stop_after) {
        out->ended = 1;
        return {};
    }
    int word = ScrambledBits(t, rate.bits, n >= seg[2]);
    t->index = (t->index + (rate.bits == 2 ? kDibitSteps[word] : kTribitSteps[word])) & 7;
    return Point(t->index);
}

void Restart(fax_v27ter_rx* r)
{
    const Rate& rate = RateOf(r->bit_rate);
    int k = r->bit_rate == 4800 ? 1 : 0;
    fax_qam_rx_shape shape{kCarrierHz,
                           rate.rx_taps,
                           rate.rx_phases,
                           rate.rx_half_symbol,
                           FilterTables().bank[k].data(),
                           kPowerCoefficient,
                           kCarrierOnDbm0,
                           kCarrierOffDbm0,
                           1.0f};
    fax_qam_rx_init(&r->front, shape, kEqStep, kTimingGainTraining);
    r->state = FAX_V27TER_RX_WAIT;
    r->symbols = 0;
    r->error_sum = 0.0f;
    r->ones = 0;
    r->last_index = 0;
    r->last = {};
    fax_scrambler_init(&r->descrambler, 1);
}

// The nearest point of the data constellation (every 45 or 90 degrees).
int Nearest(const fax_v27ter_rx* r, std::complex<float> z)
{
    int steps = 8;
    int index = static_cast<int>(std::lround(std::arg(z) / (M_PI / 4.0)));
    index = ((index % steps) + steps) % steps;
    if (r->bit_rate != 4800 && (index & 1)) {
        // Between two 2400 bit/s points: take the nearer one.
        double a = std::arg(z * std::conj(Point(index)));
        index = (index + (a > 0 ? 1 : 7)) & 7;
    }
    return index;
}

void DataSymbol(fax_v27ter_rx* r)
{
    const Rate& rate = RateOf(r->bit_rate);
    std::complex<float> z = r->front.z;
    int index = Nearest(r, z);
    fax_qam_rx_track(&r->front, Point(index), kPhaseGain, kFreqGain);
    int step = (index - r->last_index) & 7;
    r->last_index = index;
    int word = 0;
    if (rate.bits == 2) {
        for (int w = 0; w < 4; ++w)
            if (kDibitSteps[w] == step)
                word = w;
    } else {
        for (int w = 0; w < 8; ++w)
            if (kTribitSteps[w] == step)
                word = w;
    }
    for (int i = rate.bits - 1; i >= 0; --i) {
        int bit = fax_descramble(&r->descrambler, (word >> i) & 1);
        if (r->state == FAX_V27TER_RX_ONES) {
            r->ones = bit ? r->ones + 1 : 0;
            if (r->ones >= kOnesToStart)
                r->state = FAX_V27TER_RX_DATA;
        } else if (r->sink) {
            r->sink(r->sink_user, bit);
        }
    }
}

void Symbol(fax_v27ter_rx* r)
{
    std::complex<float> z = r->front.z;
    switch (r->state) {
    case FAX_V27TER_RX_WAIT:
        if (std::abs(z) >= 0.5f) {
            r->state = FAX_V27TER_RX_REVERSAL;
            r->symbols = 0;
        }
        break;
    case FAX_V27TER_RX_REVERSAL: {
        ++r->symbols;
        bool reversed = std::abs(z) > 0.25f &&
                        std::fabs(std::fabs(std::arg(z * std::conj(r->last))) - static_cast<float>(M_PI)) < 1.0f;
        if (r->symbols > kSettleSymbols && reversed) {
            // Put the reversals on the real axis: from now on the
            // training's points are +1 and -1.
            fax_qam_rx_rotate(&r->front, std::conj(z) / std::abs(z));
            r->state = FAX_V27TER_RX_TRAIN;
            r->symbols = 0;
            r->error_sum = 0.0f;
        } else if (r->symbols > kSearchLimit) {
            r->state = FAX_V27TER_RX_FAILED;
        }
        break;
    }
    case FAX_V27TER_RX_TRAIN: {
        std::complex<float> decided = z.real() >= 0.0f ? 1.0f : -1.0f;
        if (++r->symbols > kErrorCheckFrom)
            r->error_sum += std::norm(decided - z);
        fax_qam_rx_track(&r->front, decided, kPhaseGain, kFreqGain);
        if (r->symbols == 2 * kErrorCheckFrom || r->symbols == kTrainSymbols) {
            float mean = r->error_sum / static_cast<float>(r->symbols - kErrorCheckFrom);
            if (mean > kErrorLimit) {
                r->state = FAX_V27TER_RX_FAILED;
                break;
            }
        }
        if (r->symbols >= kTrainSymbols) {
            r->front.agc = 0;
            r->front.timing_gain = kTimingGainData;
            r->last_index = decided.real() > 0.0f ? 0 : 4;
            r->state = FAX_V27TER_RX_ONES;
        }
        break;
    }
    case FAX_V27TER_RX_ONES:
    case FAX_V27TER_RX_DATA:
        DataSymbol(r);
        break;
    default:
        break;
    }
    r->last = z;
}

}  // namespace

void fax_v27ter_rx_init(fax_v27ter_rx* r, int bit_rate, fax_bit_sink sink, void* user)
{
    r->bit_rate = bit_rate == 4800 ? 4800 : 2400;
    r->sink = sink;
    r->sink_user = user;
    Restart(r);
}

int fax_v27ter_rx_run(fax_v27ter_rx* r, const int16_t* samples, int n)
{
    return fax_qam_rx_run(r, samples, n, Restart, Symbol);
}

void fax_v27ter_tx_init(fax_v27ter_tx* t, int bit_rate, int long_train, fax_bit_source source, void* user)
{
    t->bit_rate = bit_rate == 4800 ? 4800 : 2400;
    const Rate& rate = RateOf(t->bit_rate);
    int k = t->bit_rate == 4800 ? 1 : 0;
    t->long_train = long_train ? 1 : 0;
    t->symbols = 0;
    t->data_at = rate.seg_end[t->long_train][2];
    t->stop_after = rate.seg_end[t->long_train][3];
    t->source_ended = 0;
    t->index = 0;
    fax_scrambler_init(&t->scrambler, 1);
    t->source = source;
    t->source_user = user;
    fax_qam_tx_shape shape{rate.substeps, rate.substeps_per_symbol, rate.taps, FilterTables().pulse[k].data(),
                           kAmplitude, kCarrierHz};
    fax_qam_tx_init(&t->out, shape, NextSymbol, t);
}

int fax_v27ter_tx_run(fax_v27ter_tx* t, int16_t* samples, int n)
{
    return fax_qam_tx_run(&t->out, samples, n);
}
