// Chunks of the walk walked all at once from the floor, for a positive
// total, where the window grows far ahead of the left edge.
//
// Under a positive total the empty window never reaches it, so every grow
// that stops short of n ends on a window of at least one term: at any left
// edge l the true right edge is at least l - 1. And the walk is monotone in
// its right edge: a left edge's grow takes r to the first r' >= r whose
// window reaches the total (or to n), so two walks at the same left edge keep
// their order from there on. A walk from the floor (l, l - 1) therefore
// stays at or below the true walk at every later left edge, and:
//   - where it is at (l, r), the true right edge is at r or above from l on
//     (it never moves back), so every window from l up to r - best is at
//     least `best` long; with `best` the best record before the chunk, the
//     true walk records nothing at those left edges (a record is strictly
//     shorter than every earlier one);
//   - where its right edge reaches n, the true one is there too, and from
//     that left edge on the walk's state is known without its history.
// Where the window grows, a walk from the floor soon runs far above the
// records of the first left edges, and every chunk is settled that way.
//
// So the rows ahead are cut into as many chunks as threads. The first thread
// walks exactly: a first stretch of about 2 * `warmUp` moves of both edges,
// whose best record it publishes with where its right edge then is, and the
// rows from there to n are cut evenly. It then walks on until its right edge
// is past the second chunk's start by that best, which settles every left
// edge up to there. Every other thread walks from the floor `warmUp` left
// edges before its chunk's start, and from that start on with that best as
// its own, until its right edge is past the next chunk's start by the best
// (the last one: until it reaches n): any record it makes is a window the
// bound does not settle, and stops it and all the others at once (the first
// chunk may hold a shorter record still, which would have settled that one
// after all: the round then only gives up early). Each chunk's walk thus
// takes about its share of the rows, however far the right edge runs ahead
// of the left one: cut by left edges, a walk whose right edge runs at ten
// times the left edge's pace had run through ten times its share. The first
// thread then goes on exactly until the others are done or one gives up, so
// that where they settle nothing the walk goes on from there (by faster
// ways: each of these walks makes its own sums) and has lost little.
#pragma once

#include <algorithm>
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

// Left edges a walker takes between two looks at `stop`: at first
// kFirstFloorStretch, and after a stretch that moved its edges from (l, r) to
// (l1, r1) about 2^17 moves of both edges' worth, at most 2^16, so that a walk
// whose right edge runs far ahead of its left one looks often enough to stop
// near the row it is to reach.
inline constexpr Position kFirstFloorStretch = 1024;
inline Position floor_stretch(Position l, Position r, Position l1, Position r1) {
    constexpr Position kMoves = Position(1) << 17, kFewest = 64, kMost = Position(1) << 16;
    if (l1 <= l) return kFewest;
    return std::clamp(kMoves * (l1 - l) / ((l1 - l) + (r1 - r)), kFewest, kMost);
}

struct FloorOptions {
    int threads = 2;      // chunks walked at once, the exact one's included (2 or more)
    Position warmUp = 0;  // left edges every walk from the floor's warm-up takes, and half the moves of the
                          // exact walk's first stretch; 0: by length
};

// For a positive total, from the true walk at `start`: either
// the walk's end (l = n + 1, or r = n at the left edge where the right edge
// reaches n, before its record, with every record before it), or, where the
// chunks did not settle the walk, the true walk at some later left edge.
FloorWalk floor_chunks(Position n, FloorWalk start, const FloorWalker& walk, const FloorOptions& options);

// Whether chunks from the floor are worth walking on `cpus` CPUs for a walk
// that went from `before` to `now`: its window ahead of the left edge by 64
// positions and by twice its best record, and, below `anyPaceFrom` CPUs, its
// right edge no faster than 1 + cpus/4 times the left edge's pace. Each
// chunk's walk makes its own sums, where one walk with makers only reads
// them: where the right edge runs far ahead, few CPUs' chunks may not catch
// up with that one walk.
bool floor_chunks_pay(const FloorWalk& before, const FloorWalk& now, int cpus, int anyPaceFrom);

// Whether `w` is a walk's end as floor_chunks leaves it: nothing left but, at
// r = n, the left edges from w.l on.
inline bool floor_walk_ended(const FloorWalk& w, Position n) { return w.l > n || w.r == n; }

}  // namespace morvilan
