// The excitation of one iLBC frame: the start state, its extension to the
// full two sub-blocks, then the codebook-coded sub-blocks after and before it.
#pragma once

#include "codecs/ilbc/ilbc_filters.h"
#include "codecs/ilbc/ilbc_packing.h"

namespace ilbc {

// Rebuilds the residual of a frame from its parameters (decoder).
void decode_excitation(const FrameParameters& p, bool mode30, const Lpc* synthesis, float* decoded);

// Chooses the parameters for `residual` and leaves in `decoded` what the
// decoder will rebuild (encoder). p.start and p.stateFirst are set by the caller.
void encode_excitation(FrameParameters& p, bool mode30, const Lpc* synthesis, const Lpc* weighting,
                       const float* residual, float* decoded);

}  // namespace ilbc
