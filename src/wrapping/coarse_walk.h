// The divisor-0 walk on the top bits of the doubled prefix sums (see
// CoarseStream): where one edge stays put for long, the other edge's run is a
// vector comparison of 64 positions at once against the held edge's top bits,
// and only a position whose top bits leave the answer open is looked at
// exactly. The walk is a chain of such runs; the streams' makers do the rest.
#pragma once

#include <cstdint>

#include "core/params.h"
#include "wrapping/coarse_stream.h"

namespace morvilan {

// Whether the right edge grows at left edge j + 1 with the right edge at r,
// that is whether q(r) - q(j) falls short of the total, from the top bits of
// q(r) and q(j) alone: 1 yes, 0 no, -1 not settled by them.
//
// q(r) - q(j), read as signed, falls short of the total when u = q(r) + 2^63
// - q(j), read as unsigned, is below K = total + 2^63. The top bits of u are
// d = top(q(r) + 2^63) - top(q(j)), or d - 1 where the lower bits borrow; so
// d in [1, top(K) - 1] settles yes, d >= top(K) + 2 settles no, and d = 0,
// top(K) or top(K) + 1 leaves it to the lower bits.
inline int grows_by_top_bits(std::uint16_t topR, std::uint16_t topJ, unsigned topK) {
    const unsigned d = std::uint16_t(std::uint16_t(topR ^ 0x8000u) - topJ);
    if (d >= 1 && d < topK) return 1;
    if (d >= topK + 2) return 0;
    return -1;
}
inline unsigned top_of_bound(Value total) { return unsigned((std::uint64_t(total) ^ (std::uint64_t(1) << 63)) >> 48); }

// The walk between two left edges, as the walk on prefix sums keeps it.
struct CoarseWalk {
    Position l, r, bestLen, bestL;
};

// Whether this machine runs the walk (it needs AVX-512 with 16-bit lanes, or AVX2).
bool coarse_walk_available();

// Left edges up to `last`: stops where the right edge reaches n, before that
// left edge's record, or where the answer is settled; as the walk on the
// doubled prefix sums does. `column` gives q(l - 1), `row` gives q(r). It may
// also stop early, where the top bits leave too much open: every left edge
// before w.l is then done, records too, and w.r is where the right edge is
// before or after w.l's growth, or a position that growth passes.
void coarse_steps(const Params& p, Value total, CoarseWalk& w, Position last, CoarseStream& column, CoarseStream& row);

// The same walk built for each instruction set, as coarse_steps picks them
// (the widest the machine has), and whether the machine has it.
bool coarse_walk_avx512_available();
void coarse_steps_avx512(const Params& p, Value total, CoarseWalk& w, Position last, CoarseStream& column,
                         CoarseStream& row);
bool coarse_walk_avx2_available();
void coarse_steps_avx2(const Params& p, Value total, CoarseWalk& w, Position last, CoarseStream& column,
                       CoarseStream& row);

}  // namespace morvilan
