// Sizes and constant tables of the iLBC speech coder (30 ms and 20 ms frames).
#pragma once

#include <array>
#include <cstddef>

namespace ilbc {

// Frame geometry. A frame is split into 40-sample sub-blocks; the start state
// covers two of them and the rest are coded from it by the adaptive codebook.
inline constexpr int kSubLength = 40;
inline constexpr int kStateLength = 80;
inline constexpr int kMaxBlockLength = 240;
inline constexpr int kMaxSubBlocks = 6;
inline constexpr int kMaxCodedSubBlocks = 4;
inline constexpr int kBytes20 = 38;
inline constexpr int kBytes30 = 50;
inline constexpr int kMaxBytes = kBytes30;

// Linear prediction.
inline constexpr int kOrder = 10;
inline constexpr int kLpcLength = kOrder + 1;
inline constexpr int kLpcLookback = 60;
inline constexpr float kChirpSynthesis = 0.9025f;
inline constexpr float kChirpWeighting = 0.4222f;
inline constexpr int kLsfSplits = 3;
inline constexpr int kMaxLsfSets = 2;

// Adaptive codebook.
inline constexpr int kStages = 3;
inline constexpr int kCbMemory = 147;
inline constexpr int kStateCbMemory = 85;
inline constexpr int kCbFilterLength = 8;
inline constexpr int kCbHalfFilter = 4;

// Enhancer: the history it keeps, in 80-sample blocks.
inline constexpr int kEnhBlock = 80;
inline constexpr int kEnhBlockHalf = 40;
inline constexpr int kEnhHalfSequence = 3;
inline constexpr int kEnhSlop = 2;
inline constexpr int kEnhOverhang = 2;
inline constexpr int kEnhUpsampling = 4;
inline constexpr int kEnhHalfFilter = 3;
inline constexpr int kEnhVectorLength = kEnhBlock + 2 * kEnhHalfFilter;
inline constexpr int kEnhBlocksTotal = 8;
inline constexpr int kEnhBlocksExtra = 5;
inline constexpr int kEnhBufferLength = kEnhBlocksTotal * kEnhBlock;
inline constexpr float kEnhAlpha0 = 0.05f;

// Per-mode constants.
struct ModeInfo {
    int blockLength;     // samples per frame
    int subBlocks;       // 40-sample sub-blocks per frame
    int codedSubBlocks;  // sub-blocks coded by the codebook (all but the two of the start state)
    int lsfSets;         // LSF vectors sent per frame
    int stateShortLength;
    int bytes;
    int startBits;
};
const ModeInfo& mode_info(bool mode30);

// Bits of each field in each of the three protection classes, as sent.
struct BitAllocation {
    int lsf[6][3];
    int start[3];
    int stateFirst[3];
    int scale[3];
    int state[3];
    int extraIndex[3][3];
    int extraGain[3][3];
    int index[4][3][3];
    int gain[4][3][3];
};
const BitAllocation& bit_allocation(bool mode30);

extern const std::array<float, 3> kHpInZeros;
extern const std::array<float, 3> kHpInPoles;
extern const std::array<float, 3> kHpOutZeros;
extern const std::array<float, 3> kHpOutPoles;
extern const std::array<float, 7> kDownsampleFilter;

extern const std::array<float, 8> kStateLevels;      // 3-bit start-state quantiser
extern const std::array<float, 64> kStateMaxLevels;  // log10 of the start-state peak

extern const std::array<float, kCbFilterLength> kCbFilter;
extern const std::array<float, 8> kGain3;
extern const std::array<float, 16> kGain4;
extern const std::array<float, 32> kGain5;

extern const std::array<float, kEnhUpsampling*(2 * kEnhHalfFilter + 1)> kEnhPolyphase;
extern const std::array<float, kEnhBlocksTotal> kEnhPitchLocations;

extern const std::array<int, kLsfSplits> kLsfSplitDim;
extern const std::array<int, kLsfSplits> kLsfSplitSize;
extern const std::array<float, kOrder> kLsfMean;
extern const std::array<float, 1088> kLsfCodebook;
extern const std::array<float, 6> kLsfWeights30;
extern const std::array<float, 4> kLsfWeights20;

extern const std::array<float, kMaxBlockLength> kLpcWindow;
extern const std::array<float, kMaxBlockLength> kLpcAsymWindow;
extern const std::array<float, kLpcLength> kLpcLagWindow;

}  // namespace ilbc
