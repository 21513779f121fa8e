// The window search for divisor 0, on terms made inline (A*x + B*y + C,
// wrapping, no remainder). Where the sums wrap at random, whether the right
// edge grows is a coin toss that a branch predicts badly, while on other
// sequences the branches are nearly free: the walk is made both ways, with
// branches and with conditional moves, and each stretch of left edges takes
// the way that was faster on the stretch before it was measured. Both ways are
// the reference's steps; only the time differs.
#pragma once

#include "core/params.h"

namespace morvilan {

struct WrappingWalkOptions {
    Position sample = Position(1) << 14;  // left edges each way is timed on
    Position stretch = Position(1) << 22;  // left edges the faster way then takes
    int forced = -1;                       // 0: branches only, 1: conditional moves only (tests)
};

// Needs D = 0; total as the totals pass makes it.
Answer wrapping_walk(const Params& p, Value total, const WrappingWalkOptions& options = {});

}  // namespace morvilan
