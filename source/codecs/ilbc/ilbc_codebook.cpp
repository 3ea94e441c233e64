// The adaptive codebook of the iLBC coder.
#include "codecs/ilbc/ilbc_codebook.h"

#include <algorithm>
#include <cmath>

namespace ilbc {

namespace {

// Sub-block vectors longer than a short pitch period also get "augmented" entries
// for lags of half a vector up to a whole one, repeating the last lag samples.
constexpr int kAugmentedCount = kSubLength / 2;
// Samples over which an augmented vector fades into its repetition.
constexpr int kAugmentedFade = 5;
constexpr float kAugmentedFadeStep = 0.2f;
// The lowest gain scale: keeps later stages usable after a tiny first gain.
constexpr float kMinGainScale = 0.1f;
// Bounds of the near codebook part that 7-bit later-stage indices address.
constexpr int kShortPlainEnd = 44;
constexpr int kShortMidStart = 108;
constexpr int kShortMidEnd = 172;
constexpr int kShortHighStart = 236;
constexpr int kCodebookMaxSize = 256;
constexpr int kShortMidShift = kShortMidStart - kShortPlainEnd;
constexpr int kShortHighShift = kShortHighStart - kShortMidStart;

int section_size(int memoryLength, int vectorLength)
{
    int size = memoryLength - vectorLength + 1;
    if (vectorLength == kSubLength)
        size += kAugmentedCount;
    return size;
}

// Vector `local` of one half of the codebook built from `source`.
void section_vector(float* out, const float* source, int memoryLength, int local, int vectorLength)
{
    const int plainCount = memoryLength - vectorLength + 1;
    if (local < plainCount) {
        const float* from = source + memoryLength - (local + vectorLength);
        std::copy(from, from + vectorLength, out);
        return;
    }
    const int lag = local - plainCount + vectorLength / 2;
    const float* recent = source + memoryLength - lag;
    const float* earlier = source + memoryLength - 2 * lag;
    const int fadeStart = lag - kAugmentedFade;
    for (int j = 0; j < fadeStart; ++j)
        out[j] = recent[j];
    float alpha = 0.0f;
    for (int j = fadeStart; j < lag; ++j) {
        out[j] = (1.0f - alpha) * recent[j] + alpha * earlier[j];
        alpha += kAugmentedFadeStep;
    }
    for (int j = lag; j < vectorLength; ++j)
        out[j] = earlier[j];
}

// The memory shifted by about half a sample through the expansion filter.
void filtered_memory(const float* memory, int memoryLength, float* out)
{
    // Zeros around the memory so that every tap is in range.
    float padded[kCbFilterLength + kCbMemory] = {};
    float* at = padded + kCbFilterLength - kCbHalfFilter - 1;
    std::copy(memory, memory + memoryLength, at);
    for (int p = 0; p < memoryLength; ++p) {
        float acc = 0.0f;
        for (int j = 0; j < kCbFilterLength; ++j)
            acc += kCbFilter[j] * at[p + kCbHalfFilter - j];
        out[p] = acc;
    }
}

float gain_scale(float previousGain)
{
    return std::max(std::fabs(previousGain), kMinGainScale);
}

const float* gain_table(int stage, int& size)
{
    switch (stage) {
    case 0:
        size = static_cast<int>(kGain5.size());
        return kGain5.data();
    case 1:
        size = static_cast<int>(kGain4.size());
        return kGain4.data();
    default:
        size = static_cast<int>(kGain3.size());
        return kGain3.data();
    }
}

}  // namespace

int codebook_size(int memoryLength, int vectorLength)
{
    return 2 * section_size(memoryLength, vectorLength);
}

int expand_short_index(int sent)
{
    if (sent < kShortPlainEnd)
        return sent;
    if (sent < kShortMidStart)
        return sent + kShortMidShift;
    return sent + kShortHighShift;
}

int shorten_index(int index)
{
    if (index < kShortPlainEnd)
        return index;
    if (index < kShortMidEnd)
        return index - kShortMidShift;
    return index - kShortHighShift;
}

bool is_short_index(int index)
{
    return index < kShortPlainEnd || (index >= kShortMidStart && index < kShortMidEnd) ||
           (index >= kShortHighStart && index < kCodebookMaxSize);
}

void gains_dequantize(const int* gainIndices, float* gains)
{
    float scale = 1.0f;
    for (int stage = 0; stage < kStages; ++stage) {
        int size = 0;
        const float* table = gain_table(stage, size);
        gains[stage] = scale * table[gainIndices[stage]];
        scale = gain_scale(gains[stage]);
    }
}

void codebook_vector(float* out, const float* memory, int memoryLength, int index, int vectorLength)
{
    const int half = section_size(memoryLength, vectorLength);
    if (index < half) {
        section_vector(out, memory, memoryLength, index, vectorLength);
        return;
    }
    float filtered[kCbMemory];
    filtered_memory(memory, memoryLength, filtered);
    section_vector(out, filtered, memoryLength, index - half, vectorLength);
}

void codebook_construct(float* out, const int* indices, const int* gainIndices, const float* memory,
                        int memoryLength, int vectorLength)
{
    float gains[kStages];
    gains_dequantize(gainIndices, gains);
    float vector[kSubLength];
    float filtered[kCbMemory];
    bool haveFiltered = false;
    const int half = section_size(memoryLength, vectorLength);
    std::fill(out, out + vectorLength, 0.0f);
    for (int stage = 0; stage < kStages; ++stage) {
        const int index = indices[stage];
        if (index < half) {
            section_vector(vector, memory, memoryLength, index, vectorLength);
        } else {
            if (!haveFiltered)
                filtered_memory(memory, memoryLength, filtered);
            haveFiltered = true;
            section_vector(vector, filtered, memoryLength, index - half, vectorLength);
        }
        for (int j = 0; j < vectorLength; ++j)
            out[j] += gains[stage] * vector[j];
    }
}

namespace {

// The vector `index` of the codebook over `plain` and its filtered copy: a pointer
// into the memory where it is a plain lag, else built in `scratch`.
const float* search_vector(int index, int half, const float* plain, const float* filtered, int memoryLength,
                           int vectorLength, float* scratch)
{
    const float* source = index < half ? plain : filtered;
    const int local = index < half ? index : index - half;
    if (local < memoryLength - vectorLength + 1)
        return source + memoryLength - (local + vectorLength);
    section_vector(scratch, source, memoryLength, local, vectorLength);
    return scratch;
}

// Vectors of a stage re-examined with their quantised gains.
constexpr int kShortlist = 4;

struct Candidate {
    int index = 0;
    float cross = 0.0f;
    float reduction = 0.0f;
};

// Nearest entry of an ascending gain table, scaled.
int nearest_gain(const float* table, int size, float scale, float gain)
{
    const float wanted = gain / scale;
    const float* upper = std::lower_bound(table, table + size, wanted);
    if (upper == table)
        return 0;
    if (upper == table + size)
        return size - 1;
    const int i = static_cast<int>(upper - table);
    return (wanted - table[i - 1] <= table[i] - wanted) ? i - 1 : i;
}

}  // namespace

void codebook_search(int* indices, int* gainIndices, const float* target, const float* memory, int memoryLength,
                     int vectorLength, const Lpc& weighting, bool shortLaterStages)
{
    // Memory and target run through the weighting filter as one signal, so that the
    // target carries the ringing of the memory like the decoder's output will.
    float buffer[kOrder + kCbMemory + kSubLength] = {};
    float* weighted = buffer + kOrder;
    std::copy(memory, memory + memoryLength, weighted);
    std::copy(target, target + vectorLength, weighted + memoryLength);
    all_pole_in_place(weighted, memoryLength + vectorLength, weighting.data());
    float residue[kSubLength];
    std::copy(weighted + memoryLength, weighted + memoryLength + vectorLength, residue);

    float filtered[kCbMemory];
    filtered_memory(weighted, memoryLength, filtered);

    const int half = section_size(memoryLength, vectorLength);
    const int size = 2 * half;
    float scratch[kSubLength];
    // The stages share one codebook: its energies are computed once.
    float energies[kCodebookMaxSize];
    float inverse[kCodebookMaxSize];
    for (int index = 0; index < size; ++index) {
        const float* v = search_vector(index, half, weighted, filtered, memoryLength, vectorLength, scratch);
        energies[index] = dot(v, v, vectorLength);
        inverse[index] = energies[index] > 0.0f ? 1.0f / energies[index] : 0.0f;
    }

    float previousGain = 1.0f;
    for (int stage = 0; stage < kStages; ++stage) {
        int tableSize = 0;
        const float* table = gain_table(stage, tableSize);
        const float scale = stage == 0 ? 1.0f : gain_scale(previousGain);
        const float lowest = scale * table[0];
        const float highest = scale * table[tableSize - 1];
        // Rank every vector with its best gain inside the table's range, then
        // settle the few best with their quantised gains.
        Candidate shortlist[kShortlist];
        int listed = 0;
        for (int index = 0; index < size; ++index) {
            if (stage > 0 && shortLaterStages && !is_short_index(index))
                continue;
            if (energies[index] <= 0.0f)
                continue;
            const float* v = search_vector(index, half, weighted, filtered, memoryLength, vectorLength, scratch);
            const float cross = dot(residue, v, vectorLength);
            const float gain = std::clamp(cross * inverse[index], lowest, highest);
            // The drop of the squared error that this vector at this gain brings.
            const float reduction = gain * (2.0f * cross - gain * energies[index]);
            if (listed < kShortlist || reduction > shortlist[listed - 1].reduction) {
                int at = listed < kShortlist ? listed++ : listed - 1;
                while (at > 0 && shortlist[at - 1].reduction < reduction) {
                    shortlist[at] = shortlist[at - 1];
                    --at;
                }
                shortlist[at] = Candidate{index, cross, reduction};
            }
        }
        int bestIndex = 0;
        int bestGain = stage == 0 ? 0 : tableSize / 2;
        float bestReduction = 0.0f;
        for (int i = 0; i < listed; ++i) {
            const Candidate& c = shortlist[i];
            const int gainIndex = nearest_gain(table, tableSize, scale, c.cross * inverse[c.index]);
            const float gain = scale * table[gainIndex];
            const float reduction = gain * (2.0f * c.cross - gain * energies[c.index]);
            if (i == 0 || reduction > bestReduction) {
                bestReduction = reduction;
                bestIndex = c.index;
                bestGain = gainIndex;
            }
        }
        indices[stage] = bestIndex;
        gainIndices[stage] = bestGain;
        const float gain = scale * table[bestGain];
        previousGain = gain;
        if (listed > 0) {
            const float* v = search_vector(bestIndex, half, weighted, filtered, memoryLength, vectorLength, scratch);
            for (int j = 0; j < vectorLength; ++j)
                residue[j] -= gain * v[j];
        }
    }
}

}  // namespace ilbc
