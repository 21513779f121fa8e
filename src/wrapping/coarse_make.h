// A block of top bits of the doubled prefix sums for divisor 0, made with
// vectors. With AVX-512: sixteen positions side by side, each lane jumping 16
// positions a step by a matrix power, so that a step's sixteen values are
// consecutive and go out as two stores. With AVX2: eight chains side by side,
// each over its part of the block.
#pragma once

#include <cstdint>

#include "core/params.h"
#include "wrapping/wrapping_total.h"

namespace morvilan {

// Whether this machine has the instructions (AVX-512 with 64-bit products).
bool coarse_make_available();

// top[i] = the top 16 bits of q(first + i) for i < count (a multiple of 64),
// from `before`, the state at position first - 1 (first >= 3); kept[i / 64]
// the state at first + i - 1 for every i a multiple of 64 below keptCount * 64.
// `jump` is the state 16 positions later.
void make_top_bits_avx512(const Params& p, const StateJump& jump, WrappingState before, Position count,
                          std::uint16_t* top, WrappingState* kept, Position keptCount);

// Whether this machine has AVX2.
bool coarse_make_avx2_available();

// top[i] = the top 16 bits of q(first + i) for i < 8 * chainLength (a
// multiple of 64 a chain), from `before`, the state at position first - 1
// (first >= 3), by eight chains of chainLength positions each; kept[i / 64]
// the state at first + i - 1 for every i a multiple of 64. `chainJump` is the
// state chainLength positions later. Returns the state at the last position.
WrappingState make_top_bits_avx2(const Params& p, const StateJump& chainJump, WrappingState before, Position chainLength,
                                 std::uint16_t* top, WrappingState* kept);

}  // namespace morvilan
