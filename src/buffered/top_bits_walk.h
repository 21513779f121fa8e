// The buffered walk on the top bits of the doubled prefix sums, for sums that
// wrap at random: there the walks ahead of chunks miss (two walks from nearby
// right edges drift apart like two random walks), the walk is one chain of
// edge moves, and each move of the edge steps loads and compares a whole sum.
// On top bits a run of one edge is a vector comparison of 64 positions with
// the other's (see wrapping/coarse_walk.h); threads regenerate the top bits
// from the checkpoints ahead of both edges.
#pragma once

#include "buffered/checkpoints.h"
#include "buffered/edge_walk.h"
#include "core/params.h"

namespace morvilan {

// Whether this machine has the walk on top bits.
bool top_bits_walk_available();

struct TopBitsWalk {
    WalkState at;  // where it stopped: r = n, l > n, or where it declined
    Position bestLen, bestL;
    bool declined;  // stopped short: the top bits left too much open, or no thread could be made
};

// From `from` on, with `makers` threads making the top bits (at least one):
// to the end of the walk (the right edge at n, every left edge done, or a
// settled answer, before that left edge's record where r = n), or declined.
TopBitsWalk top_bits_walk(const Params& p, const Checkpoints& c, WalkState from, Position bestLen, Position bestL,
                          int makers);

}  // namespace morvilan
