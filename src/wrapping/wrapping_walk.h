// The window search for divisor 0, all of it the reference's steps, eight
// ways: with branches on terms made inline (A*x + B*y + C, wrapping, no
// remainder); with conditional moves, one edge move a step, where the sums
// wrap at random and whether the right edge grows is a coin toss that a
// branch predicts badly; on doubled prefix sums made a block ahead, by the
// walk or by a thread of their own where there is a CPU to spare, in runs of
// one edge where one edge stays put for long, or in moves where the edges
// take turns; and in runs on the top bits of those sums, made by the walk or
// by threads (where the machine has the vector walk; a thread's prefix sums
// are then not offered). Each stretch of left edges takes the way that was
// fastest on a sample just before. Under a positive total, on 3 CPUs or more,
// where the window runs ahead of the left edge, chunks walked at once from
// the floor (see floor/floor_chunks.h) may settle the walk first.
#pragma once

#include "core/params.h"

namespace morvilan {

struct WrappingWalkOptions {
    Position sample = Position(1) << 17;  // left edges each way is timed on, at most (n / 128, at least 2^12)
    Position stretch = Position(1) << 20;  // left edges the fastest way then takes (four times as long while it wins)
    // 0: branches only, 1: conditional moves only, 2 and 3: runs or moves on
    // prefix sums the walk makes, 4 and 5: on prefix sums a thread makes,
    // 6 and 7: runs on the top bits of prefix sums that threads or the walk make (tests)
    int forced = -1;
    // Ways 4 and 5 timed: 1 yes, 0 no; -1: with 2 CPUs or more and n >= 2^22,
    // where the machine lacks the walk on top bits.
    int maker = -1;
    int coarse = -1;  // way 6 timed, where the machine has it: 1 yes, 0 no; -1: with 2 CPUs or more and n >= 2^22
    int makers = -1;  // threads making way 6's top bits; -1: one a CPU but the walk's, up to 2 (AVX-512) or 4
    // Left edges walked untimed before ways 4 and 5 are timed: the thread's
    // ring of blocks, 8 * 2^14 prefix sums, once over.
    Position warm_up = Position(1) << 17;
    // Chunks walked at once from the floor (see floor/floor_chunks.h), under a
    // positive total: 0 never; k >= 2 on k threads wherever allowed (tests);
    // -1 on every CPU, when there are 3 or more and the window has grown far
    // ahead of the left edge.
    int floorThreads = -1;
    Position floorWarmUp = 0;  // the chunks' warm-up from the floor; 0: by length
};

// Needs D = 0; total as the totals pass makes it.
Answer wrapping_walk(const Params& p, Value total, const WrappingWalkOptions& options = {});

}  // namespace morvilan
