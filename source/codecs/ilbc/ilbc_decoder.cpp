// The iLBC decoder.
#include "codecs/ilbc/ilbc_decoder.h"

#include <algorithm>

#include "codecs/ilbc/ilbc_excitation.h"
#include "codecs/ilbc/ilbc_packing.h"

namespace ilbc {

namespace {

// Pitch range searched for the concealment hint when the enhancer is off.
constexpr int kLagMin = 20;
constexpr int kLagMax = 120;

int residual_lag(const float* previous, const float* current, int blockLength)
{
    // Search over the last 80 samples with the previous frame as history.
    float joined[2 * kMaxBlockLength];
    std::copy(previous, previous + blockLength, joined);
    std::copy(current, current + blockLength, joined + blockLength);
    const float* target = joined + 2 * blockLength - kEnhBlock;
    int lag = kLagMin;
    float best = correlation_ratio(target, target - lag, kEnhBlock);
    for (int candidate = kLagMin + 1; candidate < kLagMax; ++candidate) {
        const float score = correlation_ratio(target, target - candidate, kEnhBlock);
        if (score > best) {
            best = score;
            lag = candidate;
        }
    }
    return lag;
}

void synthesize(DecoderState& s, const float* residual, const Lpc* lpc, bool lost, float* out)
{
    const ModeInfo& info = mode_info(s.mode30);
    float excitation[kMaxBlockLength];
    int delayed = 0;
    if (s.useEnhancer) {
        s.lastLag = enhance(s.enhancer, s.mode30, residual, excitation, s.previousLost);
        delayed = s.mode30 ? 2 : 1;  // the enhancer's delay in sub-blocks
    } else {
        s.lastLag = residual_lag(s.concealment.lastResidual.data(), residual, info.blockLength);
        std::copy(residual, residual + info.blockLength, excitation);
    }
    // Delayed sub-blocks still belong to the previous frame's filters.
    for (int i = 0; i < info.subBlocks; ++i) {
        const Lpc& a = i < delayed ? s.previousLpc[info.subBlocks - delayed + i] : lpc[i - delayed];
        synthesis_filter(excitation + i * kSubLength, kSubLength, a.data(), s.synthesisMemory.data());
    }
    s.outputFilter.run(excitation, out, info.blockLength, kHpOutZeros, kHpOutPoles);
    for (int i = 0; i < info.subBlocks; ++i)
        s.previousLpc[i] = lpc[i];
    s.previousLost = lost;
}

}  // namespace

void decoder_init(DecoderState& s, int modeMs, bool enhancer)
{
    s = DecoderState{};
    s.mode30 = modeMs != 20;
    s.useEnhancer = enhancer;
    for (Lpc& a : s.previousLpc) {
        a.fill(0.0f);
        a[0] = 1.0f;
    }
}

int decoder_block_length(const DecoderState& s)
{
    return mode_info(s.mode30).blockLength;
}

int decoder_frame_bytes(const DecoderState& s)
{
    return mode_info(s.mode30).bytes;
}

bool decode_frame(DecoderState& s, const uint8_t* payload, size_t size, float* out)
{
    const ModeInfo& info = mode_info(s.mode30);
    FrameParameters p;
    if (payload == nullptr || size != static_cast<size_t>(info.bytes) || !unpack_frame(payload, s.mode30, p)) {
        conceal_frame(s, out);
        return false;
    }
    Lsf first = lsf_dequantize(&p.lsf[0]);
    lsf_stabilize(first);
    Lsf second = first;
    if (s.mode30) {
        second = lsf_dequantize(&p.lsf[3]);
        lsf_stabilize(second);
    }
    Lpc lpc[kMaxSubBlocks];
    interpolate_lpc(s.mode30, s.previousLsf, first, second, lpc);
    s.previousLsf = s.mode30 ? second : first;

    float residual[kMaxBlockLength];
    decode_excitation(p, s.mode30, lpc, residual);
    // The lag is looked for before the concealment state takes this frame.
    synthesize(s, residual, lpc, false, out);
    conceal_good_frame(s.concealment, residual, lpc[info.subBlocks - 1], info.blockLength);
    return true;
}

void conceal_frame(DecoderState& s, float* out)
{
    const ModeInfo& info = mode_info(s.mode30);
    float residual[kMaxBlockLength];
    Lpc a;
    conceal_lost_frame(s.concealment, s.lastLag, info.blockLength, residual, a);
    Lpc lpc[kMaxSubBlocks];
    for (int i = 0; i < info.subBlocks; ++i)
        lpc[i] = a;
    // concealment already holds this frame; the lag search of the plain path
    // then compares the frame with itself, which is harmless for a made-up frame.
    synthesize(s, residual, lpc, true, out);
}

}  // namespace ilbc
