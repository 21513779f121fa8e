// The buffered engine's chunks walked from the floor (see floor/floor_chunks.h),
// for a positive total where the window runs ahead of the left edge: the sums
// wrap at random, the guessed walks of stitched chunks miss, and the walk on
// top bits is one chain of edge moves however many CPUs make its top bits.
// Each chunk's walk makes its own top bits from the checkpoints, a few
// segments side by side, and takes the reference's steps for a stretch where
// they leave too much open.
#pragma once

#include "buffered/checkpoints.h"
#include "buffered/chunk_walks.h"
#include "core/params.h"

namespace morvilan {

// The threads to walk the chunks on from the true walk at `now`, or 0 where
// they do not pay; the walk's pace is taken from `before` to `now`, 4096 left
// edges or 2^18 moves apart at least.
int floor_search_threads(const Params& p, const Checkpoints& c, const Stitched& before, const Stitched& now,
                         int cpus);

// The true walk from `from` by the reference's steps through 4096 left edges
// or about 2^18 moves of both edges, whichever comes first: the pace that
// floor_search_threads looks at, where nothing else walked before it.
Stitched floor_sample(const Params& p, const Checkpoints& c, const Stitched& from);

// From the true walk at `from` (a positive total): the walk's end, or, where
// the chunks settle nothing, the true walk at some later left edge.
Stitched floor_search(const Params& p, const Checkpoints& c, int threads, const Stitched& from, Position warmUp = 0);

}  // namespace morvilan
