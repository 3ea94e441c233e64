// The adaptive codebook of the iLBC coder: vectors built from the decoded
// excitation, their three-stage gains, the decoder's construction and the
// encoder's search.
#pragma once

#include "codecs/ilbc/ilbc_filters.h"

namespace ilbc {

// Number of vectors the memory offers for one target length (both halves:
// the plain memory and its fractionally shifted copy).
int codebook_size(int memoryLength, int vectorLength);

// Sub-block codebook indices of the second and third stage of the first coded
// sub-block are sent in 7 bits that address only the near part of the codebook.
int expand_short_index(int sent);
int shorten_index(int index);
bool is_short_index(int index);

// Decodes the three stage gains; each stage scales its table by the previous gain.
void gains_dequantize(const int* gainIndices, float* gains);

// Writes the codebook vector `index`; the caller keeps index < codebook_size().
void codebook_vector(float* out, const float* memory, int memoryLength, int index, int vectorLength);

// Sum of the three gain-scaled stage vectors.
void codebook_construct(float* out, const int* indices, const int* gainIndices, const float* memory,
                        int memoryLength, int vectorLength);

// Encoder: picks three stage vectors and gains for `target` in the perceptually
// weighted domain. `shortLaterStages` limits stages two and three to the short indices.
void codebook_search(int* indices, int* gainIndices, const float* target, const float* memory, int memoryLength,
                     int vectorLength, const Lpc& weighting, bool shortLaterStages);

}  // namespace ilbc
