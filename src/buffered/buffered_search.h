// The reference steps with buffered terms, for every input: a totals pass that
// leaves checkpoints, then the same edge moves on terms made ahead in blocks
// (interleaved on one core, by helper threads on several), chunks of left edges
// walked ahead on spare cores (or, where no prefix sum wraps, every chunk walked
// at once from where the reference would be; or, where the checkpoints come from
// matrix powers or a probe shows that guessed walks meet the true one soon, and
// there are many cores, every chunk walked at once from a guess and the chunks
// stitched),
// and the last stretch, once the right edge has reached n, searched from the
// end. Same answer as plain_search, bit for bit.
#pragma once

#include "core/params.h"

namespace morvilan {

struct BufferedOptions {
    int helpers = -1;          // threads a term stream that make its blocks ahead; 0: none; -1: one when
                               // the process may use 2+ CPUs, and once walks ahead are done, up to 4
    int speculators = -1;      // threads that walk chunks ahead; -1: the CPUs beyond 3 when 4 or more (16 at most)
    Position segment = 0;      // terms between checkpoints at the least (more for long sequences); 0: by length
    int maxCheckpoints = -1;   // -1: 4096, or 32768 with helpers (blocks of several segments for long sequences)
    int chains = 0;            // segments generated side by side into one block (1 to 8); 0: by length
    bool waitAlways = false;   // wait for every chunk walked ahead that the true walk meets (tests)
    int walkers = -1;          // threads that walk every chunk at once, then stitched; 0: none;
                               // -1: every CPU, when there are 8 or more and the checkpoints come from matrix powers
    Position samples = 256;    // left edges in a chunk where the stitching compares the two walks
    int exactWalkers = -1;     // threads that walk every chunk at once from its exact start, where no
                               // prefix sum wraps or every term from the fifth on has one sign; 0: none;
                               // -1: every CPU, when there are 2 or more
    int stepped = -1;          // with no walks ahead: 0 buffered moves only, 1 the reference's steps only,
                               // 2 steps, a stretch of buffered moves, steps again; 3 steps, then buffered
                               // moves; -1 a stretch of steps, and buffered moves where they may be faster
    int helpersAfter = -1;     // helper threads a stream once the walks ahead are done; -1: as `helpers`
                               // if given, else up to 4 by the CPUs
    int topBits = -1;          // the walk on the sums' top bits first: 0 never; 1 always where the machine
                               // has it; -1 where sums may wrap, on 7+ CPUs, for 2^20+ left edges
    Position stitchProbe = -1; // left edges of the probe that decides whether chunks walked from a fresh
                               // start are stitched (walks that meet the true walk soon); 0: no probe;
                               // -1: 2^18, where the checkpoints are not from matrix powers, on 2+ CPUs,
                               // from 2^23 terms
    int floorThreads = -1;     // chunks walked at once from the floor under a positive total, after the
                               // probe: 0 never; k >= 2 on k threads wherever the total is positive (tests);
                               // -1 on every CPU, from 2, where the probe's window ran ahead of the left edge
    Position floorWarmUp = 0;  // their warm-up from the floor; 0: by length
};

Answer buffered_search(const Params& p, const BufferedOptions& options = {});

}  // namespace morvilan
