// Once the right edge has reached n it stays there: the window of left edge l
// is l..n, whose doubled sum is 2*(total - prefix(l-1)), and each record is
// shorter than the one before. So the last record is the last left edge whose
// window reaches the total; segments are searched from the end, in parallel.
#pragma once

#include "buffered/checkpoints.h"
#include "core/params.h"

namespace morvilan {

// The last l in [from, n] with 2*(total - prefix(l-1)) >= total (wrapping, as
// the window search computes it), or 0 when there is none.
Position last_reaching_left_edge(const Params& p, const Checkpoints& c, Position from, int threads);

// The answer of a walk that stopped at left edge l, right edge r, with best
// window (bestL, bestL + bestLen): where r = n with left edges to go, the last
// of them whose window reaches the total is its last record.
Answer answer_at_end(const Params& p, const Checkpoints& c, Position l, Position r, Position bestLen,
                     Position bestL, int threads);

// The other end, for the right edge's first grow at left edge 1 (from r = 0,
// while the doubled sum of terms 1..r is short of the total): the first r in
// [1, n] with 2*prefix(r) >= total (wrapping), and that prefix sum; r = n with
// the total where there is none. Segments are searched in order, in parallel.
// A total that is not positive is reached at r = 0 already: the caller's to
// check.
struct Reached {
    Position r;
    Value prefix;
};
Reached first_reaching_right_edge(const Params& p, const Checkpoints& c, int threads);

}  // namespace morvilan
