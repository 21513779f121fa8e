// Chunks of left edges walked at once, each from the state the reference's
// walk is in at the chunk's first left edge, wherever that state has a closed
// form: their records merged in order, so that the earliest of equally short
// ones stays, and the last stretch searched from the end once a chunk's right
// edge reaches n.
#pragma once

#include <functional>

#include "buffered/checkpoints.h"
#include "buffered/edge_walk.h"
#include "core/params.h"

namespace morvilan {

// Left edges `first` to n in chunks of `length` (a multiple of the segment;
// the first chunk starts at `first`, the others at multiples of `length`
// plus one), on `threads` threads (fewer where their streams would take more
// than 8 MiB), after a walk through left edge first - 1
// whose best window is (bestL, bestL + bestLen). `start_of(l)` is the walk's
// state at left edge l, a chunk's first: with r = n, the rest is the last
// stretch.
Answer walk_exact_chunks(const Params& p, const Checkpoints& c, Position first, Position length, int threads,
                         Position bestLen, Position bestL, const std::function<WalkState(Position)>& start_of);

}  // namespace morvilan
