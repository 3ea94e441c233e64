// The excitation of one iLBC frame.
#include "codecs/ilbc/ilbc_excitation.h"

#include <algorithm>

#include "codecs/ilbc/ilbc_codebook.h"
#include "codecs/ilbc/ilbc_state.h"

namespace ilbc {

namespace {

// One walk over the frame shared by both sides: with `residual` it searches each
// step before rebuilding it, so the encoder's memory is exactly the decoder's.
void code_excitation(FrameParameters& p, bool mode30, const Lpc* synthesis, const Lpc* weighting,
                     const float* residual, float* decoded)
{
    const ModeInfo& info = mode_info(mode30);
    const bool encoding = residual != nullptr;
    const int stateLength = info.stateShortLength;
    // The scalar state covers only stateLength of the pair's samples; the remaining `extension`
    // samples are codebook-coded. With 57 state samples out of 80 that leaves 23.
    const int extension = kStateLength - stateLength;
    // p.start counts from 1, so the pair is sub-blocks p.start - 1 and p.start counted from 0. A
    // start of 2 puts pairStart at sample 40.
    const int pairStart = (p.start - 1) * kSubLength;
    const int stateStart = pairStart + (p.stateFirst ? 0 : extension);

    if (encoding) {
        // Number of state samples that lie in the pair's first sub-block, where state_search
        // switches from weighting[0] to weighting[1]. A 57-sample state that closes the pair
        // begins at offset 23, so 57 - 40 = 17 samples come before the boundary at 40.
        const int firstPart = p.stateFirst ? kSubLength : stateLength - kSubLength;
        state_search(residual + stateStart, synthesis[p.start - 1], &weighting[p.start - 1], stateLength, firstPart,
                     p.scaleIndex, p.state.data());
    }
    // Runs in both directions of coding. Everything below predicts from these rebuilt samples and
    // never from the residual, which the decoder does not have.
    state_construct(p.scaleIndex, p.state.data(), synthesis[p.start - 1], decoded + stateStart, stateLength);

    float memory[kCbMemory];
    // The state codebook sees only the tail of the same buffer, so samples are always aligned to
    // the end of `memory`, with the one nearest the target last.
    float* stateMemory = memory + kCbMemory - kStateCbMemory;
    float target[kSubLength];
    float rebuilt[kMaxSubBlocks * kSubLength];

    // The few samples of the pair that the scalar state leaves out, coded from the state.
    std::fill(memory, memory + kCbMemory, 0.0f);
    // The state opens the pair, so the extension follows it in time and lies in the second
    // sub-block, hence weighting[p.start]. Slots older than the state stay zero.
    if (p.stateFirst) {
        std::copy(decoded + stateStart, decoded + stateStart + stateLength, memory + kCbMemory - stateLength);
        if (encoding)
            codebook_search(p.extraIndex.data(), p.extraGain.data(), residual + stateStart + stateLength,
                            stateMemory, kStateCbMemory, extension, weighting[p.start], false);
        codebook_construct(decoded + stateStart + stateLength, p.extraIndex.data(), p.extraGain.data(), stateMemory,
                           kStateCbMemory, extension);
    } else {
        // Backwards in time: the memory and the target are reversed.
        for (int k = 0; k < stateLength; ++k)
            memory[kCbMemory - 1 - k] = decoded[stateStart + k];
        if (encoding) {
            // target[0] is the sample just before the state and later entries go further back,
            // matching the reversed memory. This part lies in the pair's first sub-block, hence
            // weighting[p.start - 1].
            for (int k = 0; k < extension; ++k)
                target[k] = residual[stateStart - 1 - k];
            codebook_search(p.extraIndex.data(), p.extraGain.data(), target, stateMemory, kStateCbMemory, extension,
                            weighting[p.start - 1], false);
        }
        codebook_construct(rebuilt, p.extraIndex.data(), p.extraGain.data(), stateMemory, kStateCbMemory, extension);
        // `rebuilt` is in reversed time, so it is mirrored back into place. This completes the
        // pair, which the next step copies whole.
        for (int k = 0; k < extension; ++k)
            decoded[stateStart - 1 - k] = rebuilt[k];
    }

    // Sub-blocks after the start state, each predicted from all decoded before it.
    int coded = 0;
    // The memory may hold reversed samples from the extension, so it is cleared and reloaded with
    // the full pair in forward order.
    std::fill(memory, memory + kCbMemory, 0.0f);
    std::copy(decoded + pairStart, decoded + pairStart + kStateLength, memory + kCbMemory - kStateLength);
    // `coded` runs on into the backward loop, so parameter slots follow coding order. With 4
    // sub-blocks and a start of 2, block 3 takes slot 0 and block 0 takes slot 1.
    for (int block = p.start + 1; block < info.subBlocks; ++block, ++coded) {
        if (encoding)
            codebook_search(p.index[coded].data(), p.gain[coded].data(), residual + block * kSubLength, memory,
                            kCbMemory, kSubLength, weighting[block], coded == 0);
        float* out = decoded + block * kSubLength;
        codebook_construct(out, p.index[coded].data(), p.gain[coded].data(), memory, kCbMemory, kSubLength);
        // Drops the oldest sub-block and appends the one just rebuilt, so the next block can be
        // predicted from it.
        std::copy(memory + kSubLength, memory + kCbMemory, memory);
        std::copy(out, out + kSubLength, memory + kCbMemory - kSubLength);
    }

    // Sub-blocks before the start state, coded backwards in time from what follows them.
    const int before = p.start - 1;
    if (before > 0) {
        // Decoded samples from the pair's start to the frame's end, capped at the memory size.
        // With 4 sub-blocks and a start of 2 this is 40 * 3 = 120. The forward loop must have
        // finished, since its output is read here.
        const int available = std::min(kSubLength * (info.subBlocks + 1 - p.start), kCbMemory);
        std::fill(memory, memory + kCbMemory, 0.0f);
        for (int k = 0; k < available; ++k)
            memory[kCbMemory - 1 - k] = decoded[pairStart + k];
        // j counts sub-blocks away from the pair: j = 0 is the one right before it, with filter
        // weighting[p.start - 2].
        for (int j = 0; j < before; ++j, ++coded) {
            if (encoding) {
                for (int k = 0; k < kSubLength; ++k)
                    target[k] = residual[pairStart - 1 - (j * kSubLength + k)];
                codebook_search(p.index[coded].data(), p.gain[coded].data(), target, memory, kCbMemory, kSubLength,
                                weighting[p.start - 2 - j], coded == 0);
            }
            float* out = rebuilt + j * kSubLength;
            codebook_construct(out, p.index[coded].data(), p.gain[coded].data(), memory, kCbMemory, kSubLength);
            std::copy(memory + kSubLength, memory + kCbMemory, memory);
            std::copy(out, out + kSubLength, memory + kCbMemory - kSubLength);
        }
        // One mirror puts all the earlier sub-blocks in place: rebuilt[0] lands right before the
        // pair and the last entry at sample 0.
        for (int i = 0; i < kSubLength * before; ++i)
            decoded[pairStart - 1 - i] = rebuilt[i];
    }
}

}  // namespace

void decode_excitation(const FrameParameters& p, bool mode30, const Lpc* synthesis, float* decoded)
{
    // The shared walk takes its parameters by mutable reference. With a null residual it neither
    // writes them nor reads `weighting`, so the copy only keeps the const promise.
    FrameParameters copy = p;
    code_excitation(copy, mode30, synthesis, nullptr, nullptr, decoded);
}

void encode_excitation(FrameParameters& p, bool mode30, const Lpc* synthesis, const Lpc* weighting,
                       const float* residual, float* decoded)
{
    code_excitation(p, mode30, synthesis, weighting, residual, decoded);
}

}  // namespace ilbc
