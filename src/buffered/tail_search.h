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

}  // namespace morvilan
