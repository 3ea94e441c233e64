// V.29 transmitter and receiver.
#include "fax/v29_modem.h"

#include <cmath>
#include <cstdio>

#include "fax/fax_modem_trace.h"
#include "fax/fax_pulse_shape.h"

namespace {

constexpr int kCarrierHz = 1700;
constexpr float kAmplitude = 2000.0f;
// Points are kept a third of V.29's coordinates, so that the equaliser and
// the loops see signals near unit size.
constexpr float kScale = 1.0f / 3.0f;
constexpr float kPowerCoefficient = 0.01f;
constexpr float kCarrierOnDbm0 = -26.0f;
constexpr float kCarrierOffDbm0 = -31.0f;
constexpr float kEqStepTraining = 0.03f;
constexpr float kEqStepData = 0.015f;
// Carrier loop per radian of error a symbol (phase units, see V.27 ter).
constexpr float kPhaseGain = 305.17578f;
// The frequency gain is lower than V.27 ter's per symbol: the decisions
// come 3.5 symbols after the mixer, and a faster loop rings.
constexpr float kFreqGain = 2.0f;
constexpr float kTimingGainTraining = 0.05f;
constexpr float kTimingGainData = 0.01f;
constexpr int kSettleSymbols = 30;
constexpr int kSearchLimit = 800;  // the long sequence's tone and silence are 516
// Training after the alternations are found: the rest of them and most of
// the segment-3 pattern; the first half trains on the four training points.
constexpr int kTrainSymbols = 384;
constexpr int kErrorCheckFrom = 192;
constexpr float kErrorLimit = 0.3f;  // mean square over the training points' mean power
constexpr int kOnesToStart = 16;

// Training segments as the counter reaches them: [short, long] tone end,
// silence end, alternations end, pattern end, data, stop.
constexpr int kSegments[2][6] = {{0, 48, 176, 560, 609, 736}, {468, 516, 644, 1028, 1077, 1204}};

struct RatePoints {
    int rate;
    std::complex<float> a, b;  // segment 2; c = -a and d = -b in segment 3
};
constexpr RatePoints kTraining[3] = {
    {4800, {-3.0f, 0.0f}, {0.0f, -3.0f}},
    {7200, {-3.0f, 0.0f}, {1.0f, -1.0f}},
    {9600, {-3.0f, 0.0f}, {3.0f, -3.0f}},
};

const RatePoints* TrainingOf(int rate)
{
    for (const RatePoints& r : kTraining)
        if (r.rate == rate)
            return &r;
    return nullptr;
}

// Phase changes by the three bits Q2 Q3 Q4 (Q2 most significant), in 45
// degree steps: V.29's Gray code.
constexpr int kSteps[8] = {1, 0, 2, 3, 6, 7, 5, 4};

// The point at an absolute phase (45 degree steps) with amplitude bit q1.
std::complex<float> Point(int phase, int q1)
{
    static const float kRoot = std::sqrt(0.5f);
    float amplitude;
    if (phase & 1)
        amplitude = (q1 ? 3.0f : 1.0f) / kRoot;  // (1,1) or (3,3) turned
    else
        amplitude = q1 ? 5.0f : 3.0f;
    double a = phase * M_PI / 4.0;
    return {static_cast<float>(amplitude * std::cos(a)), static_cast<float>(amplitude * std::sin(a))};
}

float MeanPower(int rate)
{
    return rate == 9600 ? 13.5f : rate == 7200 ? 5.5f : 9.0f;
}

int TakeBit(fax_v29_tx* t, bool data)
{
    int bit = 1;
    if (data && !t->source_ended) {
        bit = t->source ? t->source(t->source_user) : -1;
        if (bit < 0) {
            t->source_ended = 1;
            t->symbols = kSegments[t->long_train][4];
            bit = 1;
        }
    }
    return fax_scramble(&t->scrambler, bit);
}

std::complex<float> NextSymbol(fax_qam_tx* out)
{
    auto* t = static_cast<fax_v29_tx*>(out->modem);
    const RatePoints* training = TrainingOf(t->bit_rate);
    if (!training)
        return {};  // a bad rate sends silence
    const int* seg = kSegments[t->long_train];
    int n = t->symbols++;
    if (n < seg[0])
        return std::complex<float>(3.0f, 0.0f) * kScale;
    if (n < seg[1])
        return {};
    if (n < seg[2]) {
        bool b = ((n - seg[1]) & 1) != 0;
        t->phase = b ? (t->bit_rate == 4800 ? 6 : 7) : 4;
        return (b ? training->b : training->a) * kScale;
    }
    if (n < seg[3]) {
        // The generator's register holds its last seven outputs, oldest in
        // bit 6; its first outputs are the starting value itself.
        int bit = static_cast<int>((t->training_reg >> 6) & 1);
        uint32_t next = ((t->training_reg >> 6) ^ (t->training_reg >> 5)) & 1;
        t->training_reg = ((t->training_reg << 1) | next) & 0x7F;
        t->phase = bit ? (t->bit_rate == 4800 ? 2 : 3) : 0;
        return (bit ? -training->b : -training->a) * kScale;
    }
    if (t->source_ended && n > seg[5]) {
        out->ended = 1;
        return {};
    }
    bool data = n >= seg[4];
    int q1 = t->bit_rate == 9600 ? TakeBit(t, data) : 0;
    int q2 = TakeBit(t, data);
    int q3 = TakeBit(t, data);
    int q4 = t->bit_rate == 4800 ? (q2 == q3 ? 1 : 0) : TakeBit(t, data);
    t->phase = (t->phase + kSteps[(q2 << 2) | (q3 << 1) | q4]) & 7;
    return Point(t->phase, q1) * kScale;
}

void Restart(fax_v29_rx* r)
{
    float rms = std::sqrt(MeanPower(r->bit_rate)) * kScale;
    fax_qam_rx_shape shape = fax_baud2400_rx_shape(kCarrierHz, kPowerCoefficient, kCarrierOnDbm0, kCarrierOffDbm0, rms);
    fax_qam_rx_init(&r->front, shape, kEqStepTraining, kTimingGainTraining);
    r->state = TrainingOf(r->bit_rate) ? FAX_V29_RX_WAIT : FAX_V29_RX_FAILED;
    r->symbols = 0;
    r->error_sum = 0.0f;
    r->ones = 0;
    r->last_phase = 0;
    r->history[0] = r->history[1] = {};
    fax_scrambler_init(&r->descrambler, 0);
}

// The nearest data point: its absolute phase and amplitude bit.
void Nearest(const fax_v29_rx* r, std::complex<float> z, int* phase, int* q1)
{
    float best = 1e30f;
    int step = r->bit_rate == 4800 ? 2 : 1;
    int amplitudes = r->bit_rate == 9600 ? 2 : 1;
    for (int p = 0; p < 8; p += step)
        for (int a = 0; a < amplitudes; ++a) {
            float d = std::norm(z - Point(p, a) * kScale);
            if (d < best) {
                best = d;
                *phase = p;
                *q1 = a;
            }
        }
}

void Emit(fax_v29_rx* r, int bit)
{
    bit = fax_descramble(&r->descrambler, bit);
    if (r->state == FAX_V29_RX_ONES) {
        r->ones = bit ? r->ones + 1 : 0;
        if (r->ones >= kOnesToStart)
            r->state = FAX_V29_RX_DATA;
    } else if (r->sink) {
        r->sink(r->sink_user, bit);
    }
}

void DataSymbol(fax_v29_rx* r)
{
    int phase = 0;
    int q1 = 0;
    Nearest(r, r->front.z, &phase, &q1);
    fax_qam_rx_track(&r->front, Point(phase, q1) * kScale, kPhaseGain, kFreqGain);
    int step = (phase - r->last_phase) & 7;
    r->last_phase = phase;
    int word = 0;
    for (int w = 0; w < 8; ++w)
        if (kSteps[w] == step)
            word = w;
    if (r->bit_rate == 9600)
        Emit(r, q1);
    Emit(r, word >> 2);
    Emit(r, (word >> 1) & 1);
    if (r->bit_rate != 4800)
        Emit(r, word & 1);
}

// Nearest of the four training points.
std::complex<float> TrainingDecision(const fax_v29_rx* r, std::complex<float> z)
{
    const RatePoints* t = TrainingOf(r->bit_rate);
    std::complex<float> options[4] = {t->a * kScale, t->b * kScale, -t->a * kScale, -t->b * kScale};
    std::complex<float> best = options[0];
    for (const auto& o : options)
        if (std::norm(z - o) < std::norm(z - best))
            best = o;
    return best;
}

bool Near(float angle, float target, float tolerance)
{
    float d = std::remainder(angle - target, 2.0f * static_cast<float>(M_PI));
    return std::fabs(d) < tolerance;
}

void Symbol(fax_v29_rx* r)
{
    std::complex<float> z = r->front.z;
    const RatePoints* t = TrainingOf(r->bit_rate);
    float rms = r->front.shape.rms;
    switch (r->state) {
    case FAX_V29_RX_WAIT:
        if (std::abs(z) >= 0.5f * rms) {
            r->state = FAX_V29_RX_SEARCH;
            r->symbols = 0;
        }
        break;
    case FAX_V29_RX_SEARCH: {
        ++r->symbols;
        // Alternations: each point turned from the last by the angle
        // between A and B, and equal to the one two back.
        float ab = std::arg(t->b * std::conj(t->a));
        float turn = std::arg(z * std::conj(r->history[0]));
        bool alternating = std::abs(z) > 0.3f * rms && std::abs(r->history[1]) > 0.3f * rms &&
                           Near(std::fabs(turn), std::fabs(ab), 0.4f) &&
                           Near(std::arg(z * std::conj(r->history[1])), 0.0f, 0.4f);
        if (r->symbols > kSettleSymbols && alternating) {
            // Turned forward from A means this one is B.
            std::complex<float> target = (turn > 0.0f ? t->b : t->a) * kScale;
            std::complex<float> phasor = target * std::conj(z);
            fax_qam_rx_rotate(&r->front, phasor / std::abs(phasor));
            r->state = FAX_V29_RX_TRAIN;
            r->symbols = 0;
            r->error_sum = 0.0f;
        } else if (r->symbols > kSearchLimit) {
            r->state = FAX_V29_RX_FAILED;
        }
        break;
    }
    case FAX_V29_RX_TRAIN: {
        std::complex<float> decided = TrainingDecision(r, z);
        if (++r->symbols > kErrorCheckFrom)
            r->error_sum += std::norm(decided - z);
        fax_qam_rx_track(&r->front, decided, kPhaseGain, kFreqGain);
        if (r->symbols >= kTrainSymbols) {
            float mean = r->error_sum / static_cast<float>(r->symbols - kErrorCheckFrom) / (rms * rms);
            if (mean > kErrorLimit) {
                r->state = FAX_V29_RX_FAILED;
                break;
            }
            r->front.agc = 0;
            r->front.timing_gain = kTimingGainData;
            fax_equalizer_set_step(&r->front.eq, kEqStepData);
            int q1 = 0;
            Nearest(r, decided, &r->last_phase, &q1);
            r->state = FAX_V29_RX_ONES;
        }
        break;
    }
    case FAX_V29_RX_ONES:
    case FAX_V29_RX_DATA:
        DataSymbol(r);
        break;
    default:
        break;
    }
    r->history[1] = r->history[0];
    r->history[0] = z;
}

}  // namespace

void fax_v29_rx_init(fax_v29_rx* r, int bit_rate, fax_bit_sink sink, void* user)
{
    if (!TrainingOf(bit_rate))
        fax_modem_trace("Bad rate - %d\n", bit_rate);
    r->bit_rate = bit_rate;
    r->sink = sink;
    r->sink_user = user;
    Restart(r);
}

int fax_v29_rx_run(fax_v29_rx* r, const int16_t* samples, int n)
{
    return fax_qam_rx_run(r, samples, n, Restart, Symbol);
}

void fax_v29_tx_init(fax_v29_tx* t, int bit_rate, int long_train, fax_bit_source source, void* user)
{
    if (!TrainingOf(bit_rate))
        fax_modem_trace("Bad rate - %d\n", bit_rate);
    t->bit_rate = bit_rate;
    t->long_train = long_train ? 1 : 0;
    t->symbols = 0;
    t->source_ended = 0;
    t->phase = 0;
    t->training_reg = 42;
    fax_scrambler_init(&t->scrambler, 0);
    t->source = source;
    t->source_user = user;
    fax_qam_tx_shape shape = fax_baud2400_tx_shape(kAmplitude / kScale, kCarrierHz);
    fax_qam_tx_init(&t->out, shape, NextSymbol, t);
}

int fax_v29_tx_run(fax_v29_tx* t, int16_t* samples, int n)
{
    return fax_qam_tx_run(&t->out, samples, n);
}
