// Chunks of left edges walked all at once from the floor, for a positive
// total, where the window grows far ahead of the left edge.
//
// Under a positive total the empty window never reaches it, so every grow
// that stops short of n ends on a window of at least one term: at any left
// edge l the true right edge is at least l - 1. And the walk is monotone in
// its right edge: a left edge's grow takes r to the first r' >= r whose
// window reaches the total (or to n), so two walks at the same left edge keep
// their order from there on. A walk from the floor (l, l - 1) therefore
// stays at or below the true walk at every later left edge, and:
//   - where its window from l is no shorter than the best record before the
//     chunk, neither is the true one, and the true walk records nothing there
//     (a record is strictly shorter than every earlier one);
//   - where its right edge reaches n, the true one is there too, and from
//     that left edge on the walk's state is known without its history.
// Where the window grows, a walk from the floor soon runs far above the
// records of the first left edges, and every chunk is settled that way.
//
// So the left edges are cut into as many chunks as threads. The first thread
// walks exactly: a first stretch of `warmUp` left edges, whose best record it
// publishes, then the first chunk. Every other thread walks its chunk from
// the floor `warmUp` left edges before it, with that best as its own, so
// that any record it makes is a window the bound does not settle: that stops
// it and all the others at once (the first chunk may hold a shorter record
// still, which would have settled that one after all: the round then only
// gives up early). The first thread then goes on exactly until the others
// are done or one gives up, so that where they settle nothing the walk goes
// on from there (by faster ways: each of these walks makes its own sums) and
// has lost little.
#pragma once

#include <functional>

#include "core/params.h"

namespace morvilan {

// A walk between two left edges: left edge l (not yet grown), right edge r,
// and its best record so far, (bestL, bestL + bestLen).
struct FloorWalk {
    Position l, r, bestLen, bestL;
};

// Polled between stretches of a walk: true stops it there.
using FloorStop = std::function<bool(const FloorWalk&)>;

// One walk on the calling thread alone, from `from` through left edge `last`;
// it stops where its right edge reaches n (before that left edge's record),
// where its answer is settled, or where `stop` says so. Called from several
// threads at once, each call its own walk.
using FloorWalker = std::function<FloorWalk(FloorWalk from, Position last, const FloorStop& stop)>;

struct FloorOptions {
    int threads = 2;      // chunks walked at once, the exact one's included (2 or more)
    Position warmUp = 0;  // left edges the exact walk's first stretch and every walk from the floor's warm-up
                          // take; 0: by length
};

// For a positive total, from the true walk at `start`: either
// the walk's end (l = n + 1, or r = n at the left edge where the right edge
// reaches n, before its record, with every record before it), or, where the
// chunks did not settle the walk, the true walk at some later left edge.
FloorWalk floor_chunks(Position n, FloorWalk start, const FloorWalker& walk, const FloorOptions& options);

// Whether chunks from the floor are worth walking on `cpus` CPUs for a walk
// that went from `before` to `now`: its window ahead of the left edge by 64
// positions and by twice its best record, and its right edge no faster than
// 1 + cpus/4 times the left edge's pace. Each chunk's right edge runs through
// its share on sums its own walk makes, where one walk with makers runs
// through them once: at n = 3*10^7 on 4 CPUs, divisor 0, chunks were 1.2 to
// 2 times as fast at a pace of 1.2 to 2.1 times the left edge's, and 1.15 to
// 1.3 times as slow at 2.4 to 3.1; on 15 CPUs 1.5 to 2.8 times as fast at 2
// to 3.5, and 1.1 times as slow at 9.
bool floor_chunks_pay(const FloorWalk& before, const FloorWalk& now, int cpus);

// Whether `w` is a walk's end as floor_chunks leaves it: nothing left but, at
// r = n, the left edges from w.l on.
inline bool floor_walk_ended(const FloorWalk& w, Position n) { return w.l > n || w.r == n; }

}  // namespace morvilan
