// The iLBC encoder.
#include "codecs/ilbc/ilbc_encoder.h"

#include "codecs/ilbc/ilbc_excitation.h"
#include "codecs/ilbc/ilbc_packing.h"

namespace ilbc {

namespace {

// Preference of the start-state position by where its pair of sub-blocks lies:
// central pairs leave the codebook shorter distances to cover in both directions.
constexpr float kPositionWeight30[5] = {0.8f, 0.9f, 1.0f, 0.9f, 0.8f};
constexpr float kPositionWeight20[3] = {0.9f, 1.0f, 0.9f};

// The pair of sub-blocks with the most (position-weighted) residual energy.
int choose_start(const float* residual, bool mode30)
{
    const ModeInfo& info = mode_info(mode30);
    const float* weights = mode30 ? kPositionWeight30 : kPositionWeight20;
    int best = 1;
    float bestEnergy = -1.0f;
    for (int start = 1; start < info.subBlocks; ++start) {
        const float* pair = residual + (start - 1) * kSubLength;
        const float energy = dot(pair, pair, kStateLength) * weights[start - 1];
        if (energy > bestEnergy) {
            bestEnergy = energy;
            best = start;
        }
    }
    return best;
}

}  // namespace

void encoder_init(EncoderState& s, int modeMs)
{
    s = EncoderState{};
    s.mode30 = modeMs != 20;
}

int encoder_block_length(const EncoderState& s)
{
    return mode_info(s.mode30).blockLength;
}

int encoder_frame_bytes(const EncoderState& s)
{
    return mode_info(s.mode30).bytes;
}

void encode_frame(EncoderState& s, const float* block, uint8_t* out)
{
    const ModeInfo& info = mode_info(s.mode30);
    float data[kMaxBlockLength];
    s.inputFilter.run(block, data, info.blockLength, kHpInZeros, kHpInPoles);

    FrameParameters p;
    Lsf lsf[kMaxLsfSets];
    Lsf quantized[kMaxLsfSets];
    s.analyzer.analyze(data, s.mode30, lsf);
    for (int set = 0; set < info.lsfSets; ++set) {
        lsf_quantize(lsf[set], &p.lsf[3 * set], quantized[set]);
        lsf_stabilize(quantized[set]);  // exactly as the decoder will
    }
    const int last = info.lsfSets - 1;
    Lpc synthesis[kMaxSubBlocks];
    Lpc weighting[kMaxSubBlocks];
    interpolate_lpc(s.mode30, s.previousQuantizedLsf, quantized[0], quantized[last], synthesis);
    interpolate_lpc(s.mode30, s.previousLsf, lsf[0], lsf[last], weighting);
    for (int i = 0; i < info.subBlocks; ++i)
        weighting[i] = bandwidth_expand(weighting[i], kChirpWeighting);
    s.previousQuantizedLsf = quantized[last];
    s.previousLsf = lsf[last];

    float residual[kMaxBlockLength];
    for (int i = 0; i < info.subBlocks; ++i)
        analysis_filter(data + i * kSubLength, kSubLength, synthesis[i].data(), residual + i * kSubLength,
                        s.analysisMemory.data());

    p.start = choose_start(residual, s.mode30);
    // The scalar state sits at the louder end of the pair; the codebook covers the rest.
    const int shortLength = info.stateShortLength;
    const int extension = kStateLength - shortLength;
    const float* pair = residual + (p.start - 1) * kSubLength;
    const float headEnergy = dot(pair, pair, shortLength);
    const float tailEnergy = dot(pair + extension, pair + extension, shortLength);
    p.stateFirst = headEnergy > tailEnergy ? 1 : 0;

    float decoded[kMaxBlockLength];
    encode_excitation(p, s.mode30, synthesis, weighting, residual, decoded);
    pack_frame(p, s.mode30, out);
}

}  // namespace ilbc
