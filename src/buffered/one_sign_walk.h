// Where every term from the fifth on has one sign, the walk's right edge has a
// closed form even where sums wrap. Take the doubled window sum exactly (in
// 128 bits): a window reaches the total where that sum modulo 2^64 lies in
// [total, 2^63), so the exact sums that reach it are bands of width
// 2^63 - total, 2^64 apart. With terms not positive, each left edge's step
// raises the sum and each step of the right edge lowers it, both by at most
// 2(m - 1); where that is no more than a band's width or the gap between two,
// a walk that is in a band stays in it: its left edge raises the sum at most
// into the gap above, and its right edge then grows until the sum is below
// the band's top again. So from a state in a band on, the right edge at left
// edge l is the first r past that state's whose exact doubled sum from l is
// below the band's top (with terms not negative, at least its bottom), and
// exact prefix sums, monotone from the fourth on, place that r anywhere:
// every chunk of left edges is walked at once from where the reference's walk
// is at its first left edge.
#pragma once

#include <optional>

#include "buffered/checkpoints.h"
#include "buffered/edge_walk.h"
#include "core/params.h"
#include "signed/one_sign_checkpoints.h"

namespace morvilan {

// Whether a step of 2(m - 1), terms of one sign of magnitude below m, may
// take a window's doubled sum across the band of exact sums that reach the
// total (2^63 - total wide) or across the gap between two bands (2^63 +
// total): then a walk does not stay in its band.
bool steps_may_cross_bands(std::uint64_t m, Value total);

// The answer, from `from` (the walk's state at left edge 1) on: a few left
// edges by the reference's steps until the walk is in a band, then chunks of
// `length` left edges (a multiple of the segment) on `threads` threads.
// Nothing where the input is not of that kind, steps may cross a band or a
// gap, or the first left edges do not bring the walk into a band.
std::optional<Answer> one_sign_walk(const Params& p, const OneSignCheckpoints& c, WalkState from, Position length,
                                    int threads);

}  // namespace morvilan
