// V.17 transmitter and receiver.
#include "fax/v17_modem.h"

#include <cmath>
#include <cstdio>

#include "fax/fax_modem_trace.h"
#include "fax/fax_pulse_shape.h"

namespace {

// Turns bits into V.17 symbols and received symbols back into bits. On the sending side NextSymbol
// hands out one point per call, and the running count in the transmitter's record decides which
// training segment or data symbol that is. On the receiving side Symbol is a state machine stepped
// once per received symbol: it finds the start of the scrambled training, trains against points it
// predicts, then decodes coded symbols. Both ends start their scramblers from 0 and must draw the
// same number of bits per segment, or the predicted points no longer match. Each record needs its
// init before its run.
constexpr int kCarrierHz = 1800;
constexpr float kAmplitude = 1260.3f;  // a line level like V.29's
// Training points in their own units; the receiver works on them (and on
// the signal sets) at unit size.
constexpr float kScale = 0.15811388f;  // 1 / sqrt(40)
// Entries 0 and 3 are opposite, as are 1 and 2, while 0 and 1 are a quarter turn apart.
const std::complex<float> kTrainingPoints[4] = {{6.0f, 2.0f}, {-2.0f, 6.0f}, {2.0f, -6.0f}, {-6.0f, -2.0f}};
constexpr float kPowerCoefficient = 0.01f;
constexpr float kCarrierOnDbm0 = -43.0f;
constexpr float kCarrierOffDbm0 = -48.0f;
constexpr float kEqStepTraining = 0.03f;
// Lower in data: the dense sets of the higher rates suffer from the noise a
// fast-moving equaliser adds.
constexpr float kEqStepData = 0.01f;
constexpr float kPhaseGain = 305.17578f;
constexpr float kFreqGain = 2.0f;  // see V.29: decisions lag the mixer
constexpr float kTimingGainTraining = 0.05f;
// Higher than V.29's: at 0.01 the dense sets lose a clock 300 ppm off.
constexpr float kTimingGainData = 0.03f;

// Training, in symbols.
constexpr int kPreambleTone = 468;
constexpr int kPreambleEnd = 528;
constexpr int kAlternations = 256;
constexpr int kConditioning[2] = {2976, 38};  // long, short
// 64 symbols of two bits carry the 16-bit pattern eight times.
constexpr int kBridge = 64;
constexpr int kCodedOnes = 48;
// These ones also push the last data symbols through the receiver's decoder, which runs 15 symbols
// behind.
constexpr int kTrailingOnes = 80;
constexpr uint32_t kBridgePattern = 0x8880;

// Receiver.
constexpr int kSettleSymbols = 150;
constexpr int kReversalLimit = 800;  // a steady tone shows none; the preamble's tone and silence are 528
constexpr float kReversalAngle = 5.0f * static_cast<float>(M_PI) / 6.0f;
// Errors count only after this many symbols, once the equaliser has had time to converge: the mean
// covers 2976 - 992 = 1984 symbols in a long training and 38 - 12 = 26 in a short one.
constexpr int kErrorCheckFrom[2] = {992, 12};  // long, short
// The Viterbi decoder hands out a symbol 15 after it arrived, so the coded
// ones last this long at the receiver.
constexpr int kOnesSymbols = kCodedOnes + FAX_V17_HISTORY - 1;
// Mean square error limits, over the training points' spacing squared
// (segment 2 and bridge) or the signal set's (coded ones).
constexpr float kConditioningLimit = 0.15f;
constexpr float kBridgeLimit = 0.15f;
constexpr float kOnesLimit = 0.15f;

std::complex<float> TrainingPoint(int dibit)
{
    return kTrainingPoints[dibit & 3] * kScale;
}

// Squared spacing of the training points at unit size.
float TrainingSpacing()
{
    // In their own units (6, 2) and (-2, 6) are 80 apart squared, so this is 80 / 40 = 2.
    return std::norm(TrainingPoint(0) - TrainingPoint(1));
}

float SetSpacing(const fax_v17_constellation* c)
{
    // Neighbours on the odd-integer grid are two units apart, hence 4 times the unit squared.
    return 4.0f * c->unit * c->unit;
}

// Symbols sent before the first coded one: 528 + 256 + 2976 + 64 = 3824 for a long training with
// preamble, 256 + 38 = 294 for a short one without.
int TrainingEnd(const fax_v17_tx* t)
{
    int start = t->preamble ? kPreambleEnd : 0;
    return start + kAlternations + kConditioning[t->short_train] + (t->short_train ? 0 : kBridge);
}

// Gives the next scrambled bit: a one during the coded ones and after the source has ended,
// otherwise a source bit. A null source counts as ended at the first data bit.
int TakeBit(fax_v17_tx* t, bool data)
{
    int bit = 1;
    if (data && !t->source_ended) {
        bit = t->source ? t->source(t->source_user) : -1;
        if (bit < 0) {
            t->source_ended = 1;
            // Moves the count back to the first data position, so that the trailing ones are
            // counted from here however long the data was. NextSymbol has already stepped the
            // count, so the symbol now being built is the first of the 80.
            t->symbols = TrainingEnd(t) + kCodedOnes + 1;
            bit = 1;
        }
    }
    return fax_scramble(&t->scrambler, bit);
}

std::complex<float> NextSymbol(fax_qam_tx* out)
{
    auto* t = static_cast<fax_v17_tx*>(out->modem);
    if (!t->set)
        return {};  // a bad rate sends silence
    int n = t->symbols++;
    if (t->preamble) {
        if (n < kPreambleTone)
            return TrainingPoint(0);
        if (n < kPreambleEnd)
            return {};
        n -= kPreambleEnd;
    }
    if (n < kAlternations)
        return TrainingPoint(n & 1);
    n -= kAlternations;
    if (n < kConditioning[t->short_train]) {
        int b1 = fax_scramble(&t->scrambler, 1);
        int b2 = fax_scramble(&t->scrambler, 1);
        return TrainingPoint((b1 << 1) | b2);
    }
    n -= kConditioning[t->short_train];
    if (!t->short_train) {
        if (n < kBridge) {
            // The pattern goes out low bit first, two bits a symbol: symbol 3, like symbol 11,
            // sends bits 6 and 7.
            int at = (2 * n) % 16;
            int b1 = fax_scramble(&t->scrambler, static_cast<int>((kBridgePattern >> at) & 1));
            int b2 = fax_scramble(&t->scrambler, static_cast<int>((kBridgePattern >> (at + 1)) & 1));
            return TrainingPoint((b1 << 1) | b2);
        }
        n -= kBridge;
    }
    // Tested before any bit is taken, so the scrambler and trellis do not advance past the last
    // trailing symbol.
    if (t->source_ended && t->symbols > TrainingEnd(t) + kCodedOnes + kTrailingOnes) {
        out->ended = 1;
        return {};
    }
    bool data = n >= kCodedOnes;
    int q1 = TakeBit(t, data);
    int q2 = TakeBit(t, data);
    int index = 0;
    // The first two bits choose the subset through the trellis; the rest pick the point within it,
    // lowest bit first. At 14400 bit/s that is 4 bits for 16 points a subset.
    for (int b = 0; b < t->set->bits - 2; ++b)
        index |= TakeBit(t, data) << b;
    int subset = fax_v17_trellis_encode(&t->trellis, q1, q2);
    return fax_v17_point(t->set, subset, index);
}

// Switches from training to coded symbols. The descrambler is left alone because its register must
// run on from the training bits.
void StartCoded(fax_v17_rx* r)
{
    r->state = FAX_V17_RX_ONES;
    r->symbols = 0;
    r->error_sum = 0.0f;
    fax_v17_viterbi_init(&r->viterbi);
    // Points of the coded sets differ in magnitude, unlike the four training points, so the level
    // of a symbol no longer tells the gain.
    r->front.agc = 0;
    r->front.timing_gain = kTimingGainData;
    fax_equalizer_set_step(&r->front.eq, kEqStepData);
}

void Restart(fax_v17_rx* r)
{
    fax_qam_rx_shape shape =
        fax_baud2400_rx_shape(kCarrierHz, kPowerCoefficient, kCarrierOnDbm0, kCarrierOffDbm0, 1.0f);
    fax_qam_rx_init(&r->front, shape, kEqStepTraining, kTimingGainTraining);
    // Must follow the front end's init, which sets up the fields overwritten here. The saved
    // values are not tied to a rate, as every rate trains on the same four points.
    if (r->short_train && r->saved.valid) {
        r->front.timing = r->saved.timing;
        r->front.increment = r->saved.increment;
        std::copy(r->saved.eq.taps, r->saved.eq.taps + FAX_EQ_MAX_TAPS, r->front.eq.taps);
    }
    // Symbol does nothing in the failed state, so a null set is never read.
    r->state = r->set ? FAX_V17_RX_WAIT : FAX_V17_RX_FAILED;
    r->symbols = 0;
    r->error_sum = 0.0f;
    r->bridge_word = 0;
    r->zeros = 0;
    r->history[0] = r->history[1] = {};
    fax_scrambler_init(&r->training, 0);
    fax_scrambler_init(&r->descrambler, 0);
    fax_v17_viterbi_init(&r->viterbi);
}

// Fails the receiver when the mean square error over `count` symbols is
// above `limit` times the spacing squared.
bool ErrorTooLarge(fax_v17_rx* r, int count, float spacing, float limit)
{
    // For a long training the error sum may reach about 595: 595.2 / 1984 = 0.3, and 0.3 / 2 is
    // the limit of 0.15.
    float mean = r->error_sum / static_cast<float>(count > 0 ? count : 1) / spacing;
    if (mean <= limit)
        return false;
    fax_modem_trace("ERRI %f\n", static_cast<double>(mean));
    r->state = FAX_V17_RX_FAILED;
    return true;
}

// Bits reach the sink only in the data state; among the coded ones, zeros are just counted.
void Emit(fax_v17_rx* r, int line_bit)
{
    int bit = fax_descramble(&r->descrambler, line_bit);
    if (r->state == FAX_V17_RX_DATA) {
        if (r->sink)
            r->sink(r->sink_user, bit);
    } else if (!bit) {
        ++r->zeros;
    }
}

// Makes two decisions per symbol. The nearest point of the whole set steers the tracking at once,
// since the decoder's better answer comes too late for that; the decoder's delayed point supplies
// the bits.
void CodedSymbol(fax_v17_rx* r)
{
    int nearest[FAX_V17_SUBSETS];
    float distance[FAX_V17_SUBSETS];
    fax_v17_slice(r->set, r->front.z, nearest, distance);
    int best = 0;
    for (int s = 1; s < FAX_V17_SUBSETS; ++s)
        if (distance[s] < distance[best])
            best = s;
    r->error_sum += distance[best];
    fax_qam_rx_track(&r->front, r->set->point[nearest[best]], kPhaseGain, kFreqGain);
    int p = fax_v17_viterbi_push(&r->viterbi, nearest, distance);
    if (p < 0)
        return;
    // The bits must come out in the order NextSymbol took them: the two trellis bits, then the
    // index from its lowest bit.
    int q = fax_v17_differential_decode(&r->viterbi, r->set->subset[p]);
    r->zeros = 0;
    Emit(r, q & 1);
    Emit(r, q >> 1);
    for (int b = 0; b < r->set->bits - 2; ++b)
        Emit(r, (r->set->index[p] >> b) & 1);
    // A wrong bit here is only traced; the error limit decides whether the receiver fails.
    if (r->state == FAX_V17_RX_ONES && r->zeros)
        fax_modem_trace("GOT 0 IN THE ONES!!!\n");
}

int NearestTraining(std::complex<float> z)
{
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (std::norm(z - TrainingPoint(i)) < std::norm(z - TrainingPoint(best)))
            best = i;
    return best;
}

void Symbol(fax_v17_rx* r)
{
    std::complex<float> z = r->front.z;
    switch (r->state) {
    case FAX_V17_RX_WAIT:
        if (std::abs(z) >= 0.5f) {
            r->state = FAX_V17_RX_SETTLE;
            r->symbols = 0;
        }
        break;
    case FAX_V17_RX_SETTLE:
        // Without a preamble this leaves about 100 of the 256 alternations in which to look for
        // the reversal.
        if (++r->symbols >= kSettleSymbols) {
            r->state = FAX_V17_RX_REVERSAL;
            r->symbols = 0;
        }
        break;
    case FAX_V17_RX_REVERSAL: {
        // The alternations end where the first conditioning point turns
        // half a circle from the point two symbols before it.
        bool strong = std::abs(z) > 0.3f && std::abs(r->history[1]) > 0.3f;
        // Alternating points repeat every two symbols, so the angle stays near 0 until the first
        // scrambled point. The last even alternation is (6, 2), and its half turn (-6, -2) is
        // entry 3, two scrambled ones.
        if (strong && std::fabs(std::arg(z * std::conj(r->history[1]))) > kReversalAngle) {
            int b1 = fax_scramble(&r->training, 1);
            int b2 = fax_scramble(&r->training, 1);
            std::complex<float> target = TrainingPoint((b1 << 1) | b2);
            std::complex<float> phasor = target * std::conj(z);
            // The alternations give no absolute phase, so the known first point sets it. The
            // strength test above keeps the divisor from being zero.
            fax_qam_rx_rotate(&r->front, phasor / std::abs(phasor));
            // The output is dropped; feeding the line bits fills the register, so that the bridge
            // descrambles correctly from its first bit.
            fax_descramble(&r->descrambler, b1);
            fax_descramble(&r->descrambler, b2);
            r->state = FAX_V17_RX_TRAIN;
            // The symbol that showed the reversal is itself the first conditioning symbol.
            r->symbols = 1;
            r->error_sum = 0.0f;
        } else if (++r->symbols > kReversalLimit) {
            r->state = FAX_V17_RX_FAILED;
        }
        break;
    }
    case FAX_V17_RX_TRAIN: {
        int b1 = fax_scramble(&r->training, 1);
        int b2 = fax_scramble(&r->training, 1);
        fax_descramble(&r->descrambler, b1);
        fax_descramble(&r->descrambler, b2);
        std::complex<float> expected = TrainingPoint((b1 << 1) | b2);
        if (++r->symbols > kErrorCheckFrom[r->short_train])
            r->error_sum += std::norm(expected - z);
        fax_qam_rx_track(&r->front, expected, kPhaseGain, kFreqGain);
        int length = kConditioning[r->short_train];
        if (r->symbols >= length) {
            if (ErrorTooLarge(r, length - kErrorCheckFrom[r->short_train], TrainingSpacing(), kConditioningLimit))
                break;
            if (r->short_train) {
                StartCoded(r);
            } else {
                r->state = FAX_V17_RX_BRIDGE;
                r->symbols = 0;
                r->error_sum = 0.0f;
                r->bridge_word = 0;
            }
        }
        break;
    }
    case FAX_V17_RX_BRIDGE: {
        int dibit = NearestTraining(z);
        std::complex<float> decided = TrainingPoint(dibit);
        r->error_sum += std::norm(decided - z);
        fax_qam_rx_track(&r->front, decided, kPhaseGain, kFreqGain);
        // Mirrors the sender's bit positions, so eight symbols rebuild one pattern word; a
        // mismatch is only traced.
        int at = 2 * (r->symbols % 8);
        r->bridge_word |= fax_descramble(&r->descrambler, dibit >> 1) << at;
        r->bridge_word |= fax_descramble(&r->descrambler, dibit & 1) << (at + 1);
        if (++r->symbols % 8 == 0) {
            if (r->bridge_word == static_cast<int>(kBridgePattern))
                fax_modem_trace("got bridge word %d\n", r->bridge_word);
            else
                fax_modem_trace("got bridge word %d not equal to %d\n", r->bridge_word,
                                static_cast<int>(kBridgePattern));
            r->bridge_word = 0;
        }
        if (r->symbols >= kBridge) {
            if (ErrorTooLarge(r, kBridge, TrainingSpacing(), kBridgeLimit))
                break;
            // Reached only after both error checks pass, so a failed training leaves the earlier
            // saved values in place.
            r->saved.valid = 1;
            r->saved.timing = r->front.timing;
            r->saved.increment = r->front.increment;
            r->saved.eq = r->front.eq;
            StartCoded(r);
        }
        break;
    }
    case FAX_V17_RX_ONES:
        CodedSymbol(r);
        if (++r->symbols >= kOnesSymbols) {
            if (ErrorTooLarge(r, kOnesSymbols, SetSpacing(r->set), kOnesLimit))
                break;
            // After 48 + 15 symbols the decoder has handed out the last coded one, so its next
            // output is the first data symbol.
            r->state = FAX_V17_RX_DATA;
        }
        break;
    case FAX_V17_RX_DATA:
        CodedSymbol(r);
        break;
    default:
        break;
    }
    // Shifted after the switch, so the reversal test finds the symbol two back in the second
    // entry.
    r->history[1] = r->history[0];
    r->history[0] = z;
}

}  // namespace

// Leaves the saved values untouched, so the caller must clear the record before its first use, or
// a short training may read an unset valid flag.
void fax_v17_rx_init(fax_v17_rx* r, int bit_rate, int short_train, fax_bit_sink sink, void* user)
{
    r->set = fax_v17_constellation_of(bit_rate);
    if (!r->set)
        fax_modem_trace("Bad rate - %d\n", bit_rate);
    r->bit_rate = bit_rate;
    r->short_train = short_train ? 1 : 0;
    r->sink = sink;
    r->sink_user = user;
    Restart(r);
}

int fax_v17_rx_run(fax_v17_rx* r, const int16_t* samples, int n)
{
    return fax_qam_rx_run(r, samples, n, Restart, Symbol);
}

// The front end keeps a pointer to this record for NextSymbol, so the record must not move between
// init and the last run.
void fax_v17_tx_init(fax_v17_tx* t, int bit_rate, int short_train, int preamble, fax_bit_source source, void* user)
{
    t->set = fax_v17_constellation_of(bit_rate);
    if (!t->set)
        fax_modem_trace("Bad rate - %d\n", bit_rate);
    t->bit_rate = bit_rate;
    t->short_train = short_train ? 1 : 0;
    t->preamble = preamble ? 1 : 0;
    t->symbols = 0;
    t->source_ended = 0;
    fax_scrambler_init(&t->scrambler, 0);
    fax_v17_trellis_encoder_init(&t->trellis);
    t->source = source;
    t->source_user = user;
    // Dividing by the scale undoes the one already in the points NextSymbol returns.
    fax_qam_tx_shape shape = fax_baud2400_tx_shape(kAmplitude / kScale, kCarrierHz);
    fax_qam_tx_init(&t->out, shape, NextSymbol, t);
}

int fax_v17_tx_run(fax_v17_tx* t, int16_t* samples, int n)
{
    return fax_qam_tx_run(&t->out, samples, n);
}
