// Chunks of left edges walked all at once, each from a guessed right edge, and
// stitched in order. The walk's whole state at a left edge is its right edge,
// and two walks that reach the same (l, r) go on alike. So the true walk,
// arriving at a chunk, takes the rest of the chunk from the guessed walk as
// soon as the two meet: at the chunk's first left edge when the true right edge
// lies within the guessed walk's first grow, or at one of the left edges where
// the guessed walk left a sample. Until they meet, it walks the chunk itself.
#pragma once

#include <vector>

#include "buffered/checkpoints.h"
#include "buffered/edge_walk.h"
#include "buffered/term_stream.h"

namespace morvilan {

// The guessed walk at a sampled left edge, and its shortest record from there
// to the next sample (bestLen = n: none).
struct ChunkSample {
    WalkState at;
    Position bestLen, bestL;
};

struct ChunkWalk {
    Position guess = 0;                // the right edge it started from, before the first grow
    std::vector<ChunkSample> samples;  // samples[0]: after the first grow; later ones before their grow
    WalkState end{};                   // where it stopped: past the chunk's last left edge, or r = n
};

class ChunkWalks {
public:
    // Chunk k covers left edges k*length + 1 .. (k+1)*length (length a multiple
    // of the segment); all are walked on `threads` threads before this returns,
    // chunk 0 from `start`, the others from a guess.
    ChunkWalks(const Params& p, const Checkpoints& c, Position length, Position samples, int threads,
               WalkState start);

    Position length() const { return length_; }
    Position chunks() const { return Position(walks_.size()); }
    const ChunkWalk& walk(Position k) const { return walks_[std::size_t(k)]; }

private:
    void walk_chunk(Position k, WalkState from);

    const Params& p_;
    const Checkpoints& c_;
    StreamLayout layout_;
    Position length_, every_;
    std::vector<ChunkWalk> walks_;
};

// The result of stitching: the true walk's state at the end (l = n + 1, or
// r = n) and its shortest record.
struct Stitched {
    WalkState at;
    Position bestLen, bestL;
};

// Moves the true walk, which starts at chunk 0's first left edge in `start`
// with best window length `bestLen` at `bestL`, through every chunk; misses
// are walked by an EdgeWalk on `layout` (with `helpers` threads a stream).
// With `missesToStop` > 0 it stops after that many chunks in a row walked
// whole without meeting their guessed walks, at the next chunk's first left edge.
Stitched stitch(const Params& p, const Checkpoints& c, const StreamLayout& layout, int helpers,
                const ChunkWalks& ahead, WalkState start, Position bestLen, Position bestL, int missesToStop = 0);

}  // namespace morvilan
