// Where no prefix sum wraps, the walk's right edge has a closed form. Growing
// from r to the first r' >= r whose doubled prefix sum reaches 2*prefix(l-1)
// plus the total, and then from there for a higher bar, is the same as growing
// once for the higher bar. So the right edge at left edge l is the first r >= 0
// with 2*prefix(r) >= total + 2*max(prefix(0..l-1)) (n if none): every chunk of
// left edges starts exactly where the reference walk would be, and all chunks
// are walked at once. Once the right edge reaches n it stays, and the rest is
// the last stretch.
#pragma once

#include "buffered/checkpoints.h"
#include "core/params.h"

namespace morvilan {

// Needs c.small and n >= 2 * c.segment; chunks of `length` left edges (a
// multiple of the segment) on `threads` threads.
Answer running_max_walk(const Params& p, const Checkpoints& c, Position length, int threads);

}  // namespace morvilan
