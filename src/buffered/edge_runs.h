// The edge steps of EdgeWalk by runs: where one edge moves many times for
// each move of the other, a vector comparison of 32 doubled prefix sums with
// the held edge's finds where its run ends, and the chain from step to step is
// a bit scan, not a comparison and a conditional move per step.
//
// Both take the walk as the edge steps leave it and move it the same way: a
// step grows the right edge while the doubled sum is short of the total, else
// records the window if it is strictly shorter than the best and drops the
// left edge. Both stop where their next look of 32 positions would pass
// `lLast` (the last left edge they may drop) or `rStop` (the right edge's
// last position), possibly without a step; the edge steps finish from there.
#pragma once

#include <cstdint>

#include "core/params.h"

namespace morvilan {

// The doubled sum of terms l..r is q(r) - q(l - 1), q(k) = 2 * (term 1 + ...
// + term k), wrapping.
struct EdgeRun {
    const Value* L;  // L[k - lBase] = q(k), for lBase - 1 <= k <= lLast
    Position lBase;
    const Value* R;  // R[k - rBase] = q(k), for rBase - 1 <= k <= rStop
    Position rBase;
    Position l, r;
    std::uint64_t s2;  // twice the sum of terms l..r, wrapping
    Position bestLen, bestL;
};

// Whether this machine runs them (they need AVX-512).
bool edge_runs_available();

// For each left edge, the right edge's run: where the right edge moves more
// often than the left.
void right_runs(EdgeRun& w, Position lLast, Position rStop, Value total);

// For each position of the right edge, the left edge's run: where the left
// edge moves far more often than the right.
void left_runs(EdgeRun& w, Position lLast, Position rStop, Value total);

// Both edges' runs, a loop a run, on any machine (scalar_runs.cpp): they stop
// at the bounds, or where the runs turn short, and say which.
bool scalar_runs(EdgeRun& w, Position lLast, Position rStop, Value total);

}  // namespace morvilan
