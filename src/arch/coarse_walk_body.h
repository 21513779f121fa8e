// The divisor-0 walk on top bits, written once for each instruction set's
// vectors: a file that includes this defines, before it, in an unnamed
// namespace (this body's functions are that file's own, built for its
// target):
//
//   MORVILAN_COARSE_TARGET  the target attribute of every function here;
//   Group                   64 consecutive positions' top bits in vectors
//                           (or their high bytes), group_at(top) loads them;
//   Held, Open              a row's top bits (+ 2^63), and the bound on the
//                           differences not settled as "stays" for a total
//                           whose bound has top bits topK, in every lane,
//                           from held_lanes(held) and open_lanes(topK);
//   candidates(g, held, open)
//                           the 64-bit mask of the group's positions that
//                           comparison leaves as candidates: every position
//                           where the right edge may grow, and, where it
//                           compares high bytes only, some where the top bits
//                           then show it stays;
//   not_sure_to_grow(top, held, sureBelow)
//                           the 64-bit mask of the 64 rows from `top` on
//                           whose difference from a column with top bits
//                           `held` (+ 2^63) is not settled as "grows";
//   Band, BandBound         the same for the walk by bands, on the top bits
//                           themselves: band_at(top), band_bound(topK) and
//                           band_candidates(band, held, bound), the positions
//                           where the right edge may grow and no other;
//   kFewestBandRows ... kMostBandRows
//                           the rows a band compares at once (kBandRows 0: no
//                           bands), by topK: fewest below kFewestRowsBelow,
//                           few below kFewRowsBelow, many from kManyRowsFrom,
//                           most from kMostRowsFrom;
//   RowBandBound            the bound on the differences settled as "grows",
//                           row_band_bound(sureBelow), and
//                           band_not_sure_to_grow(rows, held, bound), the
//                           rows of a band loaded from the row stream whose
//                           difference from a column with top bits `held`
//                           (+ 2^63) is not settled as "grows".
//
// It then holds the walk itself, walk(), for the file's coarse_steps. It is
// included inside that namespace, so it includes nothing: the file includes
// <algorithm>, <cstdint>, <limits>, core/plain_search.h and
// wrapping/coarse_walk.h first.

// One stream's block as the walk reads it: top bits of q(k) for k in [lo, hi),
// and kPad more past hi to read, if not to use.
struct Window {
    const std::uint16_t* top;
    Position lo, hi;
    std::uint16_t operator[](Position k) const { return top[k - lo]; }
};

// The 64 positions from k on.
MORVILAN_COARSE_TARGET inline Group group_of(const Window& w, Position k) { return group_at(w.top + (k - w.lo)); }

Window window(CoarseStream& s, Position k, Position end) {
    Position count;
    const std::uint16_t* at = s.from(k, count);
    const Position lo = k + count - s.block_size();
    return {at - (k - lo), lo, std::min(lo + s.block_size(), end)};
}

// The two lines of top bits kAhead positions past `at`, asked for now (by
// address: the lines may be past the block's, mostly the next block's in the
// next slot). A block's top bits reach the walk from memory, since the makers
// write them past the caches, and the hardware's own prefetching stops at
// each 4 KiB page. The walk by bands of `5 3 1 1 0 0` on 15 CPUs, 48 runs
// each way alternating: best 50.5 -> 48.5 ms, quartiles 53.3, 63.8, 66.6 ->
// 50.6, 57.3, 64.8; in a later spell, 15 runs each, best and median the same
// (48.0 and 49.6 against 49.9). (In the right edge's runs and the search for
// the next left edge of the walk by columns it gained nothing.)
MORVILAN_COARSE_TARGET inline void prefetch_ahead(const std::uint16_t* at) {
    constexpr std::uintptr_t kAhead = 1024 * sizeof(std::uint16_t);
    const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(at) + kAhead;
    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead + 64), _MM_HINT_T0);
}

// The bound on d - 1 below which a difference d settles "grows", d in [1,
// top(K) - 1], for a total whose bound has top bits topK.
inline unsigned sure_below(unsigned topK) { return topK > 0 ? topK - 1 : 0; }

// The record length at which a fast loop stops as settled: a record of
// length 0 settles a positive total (see answer_settled); no record is ever
// this long under any other.
inline Position settled_at(bool maySettle) { return maySettle ? 0 : std::numeric_limits<Position>::min(); }

// Where the fast loop stopped, for the walk around it to go on from.
enum class Stop {
    column,     // at the end of the column's window
    candidate,  // at a candidate the top bits leave open
    grow,       // at a left edge where the right edge's step is not one sure one
    settled,    // with an answer that nothing can beat
};

// What the fast loop reads and moves: kept in registers, since it calls nothing.
struct Fast {
    Position s;  // the next column position a run's end is looked for at
    Position r, bestLen, bestL;
    Position k;  // where it stopped: the candidate, or the left edge before the growing one
    Window col;  // its hi at most `last`
    const std::uint16_t* rowTop;  // top bits of q(r) at rowTop[r - rowLo], for r < rowEnd
    Position rowLo, rowEnd;       // rowEnd at most n
    // How often the right edge's runs were long lately, 0 to kOften: +2 for
    // a run of 16 positions or more, -1 for a shorter one. Runs of the right
    // edge that are often long go by columns, else the left edge's by bands
    // (where the build has them) or pairs.
    unsigned longRuns = 0;
    static constexpr unsigned kOften = 8, kByColumnsFrom = 6;
    static unsigned counted(unsigned longRuns, Position from, Position to) {
        return to - from >= 16 ? std::min(longRuns + 2, kOften) : longRuns - (longRuns > 0);
    }
};

// Left edges up to k reach the total with the right edge at r, the last of
// them with the shortest window: its record if shorter. Masks, not a branch,
// which guessed wrong often enough under a total that is not positive to cost
// a third of the walk.
inline void record(Position r, Position k, Position& bestLen, Position& bestL) {
    const U shorter = U(0) - U(r - k < bestLen);
    bestLen = Position((U(r - k) & shorter) | (U(bestLen) & ~shorter));
    bestL = Position((U(k) & shorter) | (U(bestL) & ~shorter));
}

// The same for the bands' runs, a window of length len from left edge k, by
// selects, which the compiler makes conditional moves there: with record()'s
// masks bands were 8 to 16% slower on AVX2.
inline void record_in_band(Position len, Position k, Position& bestLen, Position& bestL) {
    const bool shorter = len < bestLen;
    bestLen = shorter ? len : bestLen;
    bestL = shorter ? k : bestL;
}

// The first of the candidates in m, a mask of positions from `top` on, that
// the top bits do not show to be none, or 64; the others before it are
// cleared from m. With candidates from the top bits themselves, the first.
MORVILAN_COARSE_TARGET inline Position first_candidate(U& m, const std::uint16_t* top, unsigned held, unsigned topK) {
    for (; m != 0; m &= m - 1) {
        const Position at = Position(_tzcnt_u64(m));
        if (unsigned(std::uint16_t(held - top[at])) < topK + 2) return at;
    }
    return 64;
}

// The first column from `from` on, below `hi`, whose difference from a row
// with top bits `held` (+ 2^63) the top bits do not settle as "stays", or hi.
MORVILAN_COARSE_TARGET inline Position next_candidate(const Window& col, Position from, Position hi, unsigned held,
                                                      Open open, unsigned topK) {
    for (Position at = from; at < hi; at += 64) {
        U m = candidates(group_of(col, at), held_lanes(held), open);
        if (hi - at < 64) m &= (U(1) << (hi - at)) - 1;
        const Position k = first_candidate(m, col.top + (at - col.lo), held, topK);
        if (k < 64) return at + k;
    }
    return hi;
}

// The right edge's run at a left edge with column top bits `held` (+ 2^63):
// the first position from `from` on, below `end`, whose difference is not
// settled as "grows"; it if the top bits settle it as "stays", else -it - 1
// (-end - 1 if there is none). Every position before it grows for sure.
MORVILAN_COARSE_TARGET inline Position run_of_row(const std::uint16_t* rowTop, Position rowLo, Position from,
                                                 Position end, std::uint16_t held, unsigned topK, unsigned sureBelow) {
    for (Position at = from; at < end; at += 64) {
        U m = not_sure_to_grow(rowTop + (at - rowLo), held, sureBelow);
        if (end - at < 64) m &= (U(1) << (end - at)) - 1;
        if (m != 0) {
            const Position k = at + Position(_tzcnt_u64(m));
            return std::uint16_t(rowTop[k - rowLo] - held) >= topK + 2 ? k : -k - 1;
        }
    }
    return -end - 1;
}

// Where the right edge's run at a left edge goes on: its last sure step r,
// and the next column position to look at, s; or a stop for the walk around.
struct Grown {
    Stop stop;
    Position r, s;
};

// The right edge's run at left edge k + 1 from r + 1 on, where the column's
// top bits are heldK: one step where the next row settles it, else 64
// positions a step.
MORVILAN_COARSE_TARGET inline Grown grow_run(const std::uint16_t* rowTop, Position rowLo, Position rowEnd, Position r,
                                       Position k, unsigned heldK, unsigned topK, unsigned sureBelow) {
    const unsigned dn = r + 1 < rowEnd ? std::uint16_t((rowTop[r + 1 - rowLo] ^ 0x8000u) - heldK) : 0;
    if (dn >= topK + 2) return {Stop::column, r + 1, k + 1};
    if (dn - 1 >= sureBelow) return {Stop::grow, r, k};
    const Position end = run_of_row(rowTop, rowLo, r + 2, rowEnd, std::uint16_t(heldK ^ 0x8000u), topK, sureBelow);
    // Up to -end - 1 the right edge grows for sure; there the walk around goes on.
    if (end < 0) return {Stop::grow, -end - 2, k};
    return {Stop::column, end, k + 1};
}

// Left edges from s on. A run of the left edge ends at the lowest candidate
// from where it starts; the right edge then grows, mostly by one, and the
// next run starts at the same position on the next row, which settles that
// step too. Each step reads the column from where its run starts, unaligned:
// 64 positions for this row and 128 for the next, so that two runs cost one
// load, a comparison and two bit scans on the chain from run to run, and no
// branch guesses where a run ends. (Groups of 64 aligned positions kept their
// masks off that chain, but the branch that left a group every few runs
// guessed wrong often enough to cost more.) A right edge that steps up
// kSteps times at one left edge takes the rest of its run 64 positions a
// step, where its steps are sure; else the walk around takes them.
[[gnu::noinline]] MORVILAN_COARSE_TARGET Stop run_by_pairs(Fast& f, unsigned topK, bool maySettle) {
    constexpr unsigned kSteps = 4;
    const Open open = open_lanes(topK);
    const unsigned sureBelow = sure_below(topK);
    const Position settledAt = settled_at(maySettle);
    const std::uint16_t* rowTop = f.rowTop;
    const Window col = f.col;
    const std::uint16_t* colTop = col.top;
    const Position rowLo = f.rowLo, colLo = col.lo;
    const Position rowEnd = f.rowEnd, hi = f.col.hi;
    Position s = f.s, r = f.r, bestLen = f.bestLen, bestL = f.bestL, k = 0;
    unsigned steps = 0;  // the right edge's steps up, in a row, at the left edge before s
    unsigned longRuns = f.longRuns;
    Stop stop = Stop::column;
    for (;;) {
        if (s >= hi) break;
        const unsigned held = rowTop[r - rowLo] ^ 0x8000u;
        const bool two = s + 128 <= hi && r + 2 < rowEnd;
        // Rows r and, where both windows hold it, r + 1 at once; else one row,
        // its 64 positions clipped at the column's end.
        const unsigned held1 = two ? rowTop[r + 1 - rowLo] ^ 0x8000u : 0;
        U m = candidates(group_of(col, s), held_lanes(held), open);
        if (!two && hi - s < 64) m &= (U(1) << (hi - s)) - 1;
        const Position at = first_candidate(m, colTop + (s - colLo), held, topK);
        if (at == 64) {
            s = std::min(s + 64, hi), steps = 0;
            continue;
        }
        k = s + at;
        const unsigned heldK = colTop[k - colLo];
        if (unsigned(std::uint16_t(held - heldK)) - 1 >= sureBelow) {
            stop = Stop::candidate;
            break;
        }
        record(r, k, bestLen, bestL);
        if (bestLen == settledAt) {
            stop = Stop::settled;
            break;
        }
        // The rest of the right edge's run at left edge k + 1 from row `from`
        // on; false where this loop stops (at a step the top bits leave open,
        // or where such runs have been long often enough for columns).
        auto rest_of_run = [&](Position from) MORVILAN_COARSE_TARGET __attribute__((always_inline)) {
            const Grown g = grow_run(rowTop, rowLo, rowEnd, from, k, heldK, topK, sureBelow);
            longRuns = Fast::counted(longRuns, r, g.r);
            r = g.r, s = g.s, steps = 0;
            if (g.stop == Stop::grow) stop = Stop::grow;
            return g.stop != Stop::grow && longRuns < Fast::kByColumnsFrom;
        };
        const unsigned up = at == 0 ? steps + 1 : 0;
        if (up >= kSteps || r + 1 >= rowEnd) {
            if (rest_of_run(r)) continue;
            break;
        }
        if (!two) {
            ++r, s = k, steps = up;
            continue;
        }
        // Row r + 1 from k on, within the 128 positions.
        const Held all1 = held_lanes(held1);
        U next = candidates(group_of(col, s), all1, open) & (~U(0) << at);
        Position at1 = first_candidate(next, colTop + (s - colLo), held1, topK);
        if (at1 == 64) {
            next = candidates(group_of(col, s + 64), all1, open);
            at1 += first_candidate(next, colTop + (s + 64 - colLo), held1, topK);
        }
        if (at1 >= 128) {
            ++r, s += 128, steps = 0;
            continue;
        }
        const Position k1 = s + at1;
        if (unsigned(std::uint16_t(held1 - colTop[k1 - colLo])) - 1 >= sureBelow) {
            // Row r + 1 again, on its own, where the walk around takes the candidate.
            ++r, s = k, steps = up;
            continue;
        }
        const unsigned up1 = at1 == at ? up + 1 : 0;
        if (up1 >= kSteps) {
            // The right edge steps up at k again: the rest of its run from r + 1.
            if (rest_of_run(r + 1)) continue;
            break;
        }
        record(r + 1, k1, bestLen, bestL);
        if (bestLen == settledAt) {
            ++r, k = k1, stop = Stop::settled;
            break;
        }
        r += 2, s = k1, steps = up1;
    }
    f.s = s, f.r = r, f.k = k, f.bestLen = bestLen, f.bestL = bestL, f.longRuns = longRuns;
    return stop;
}

// A band of W = 64 positions or, near a coin flip, 32 (see kNarrowFrom).
template <int W>
MORVILAN_COARSE_TARGET inline auto band_of(const std::uint16_t* top) {
    if constexpr (W == 32) return narrow_band_at(top);
    else return band_at(top);
}

// Left edges from s on, a band of R rows at a time: the group is the
// W positions from s, and the band's rows are compared with it at once, each
// a mask of candidates on the top bits, so that a candidate ends the run
// unless the top bits leave it open. That work waits only on where the band
// starts; the chain from run to run is then a bit scan a row: row r + i's run
// starts where row r + i - 1's ended, at or after it. A row whose run leaves
// the group starts the next band there; a band whose rows all end their runs
// in the group is followed by the next band from the last one's end. Where
// rows climb at one or two columns for a whole band, the right edge's runs
// are long, and the walk goes by columns.
template <int R, int W = 64>
[[gnu::noinline]] MORVILAN_COARSE_TARGET Stop run_by_bands(Fast& f, unsigned topK, bool maySettle) {
    const BandBound bound = band_bound(topK);
    const unsigned sureBelow = sure_below(topK);
    const Position settledAt = settled_at(maySettle);
    const Window col = f.col;
    const std::uint16_t* rowTop = f.rowTop;
    const Position rowLo = f.rowLo, rowEnd = f.rowEnd;
    Position s = f.s, r = f.r, bestLen = f.bestLen, bestL = f.bestL;
    Stop stop = Stop::column;
    for (;;) {
        const Position J = s;  // the group: the W positions from where the band starts
        if (J + W > col.hi || r + R >= rowEnd) {
            // The column's last positions or the rows' last: by pairs, which
            // stop there.
            f.s = s, f.r = r, f.bestLen = bestLen, f.bestL = bestL;
            return s >= col.hi ? Stop::column : run_by_pairs(f, topK, maySettle);
        }
        const std::uint16_t* top = col.top + (J - col.lo);
        prefetch_ahead(top);
        const auto band = band_of<W>(top);
        const std::uint16_t* held = rowTop + (r - rowLo);
        U m[R > 0 ? R : 1];
        for (int i = 0; i < R; ++i) m[i] = band_candidates(band, held[i] ^ 0x8000u, bound);
        unsigned c = 0;  // where row r + i's run starts in the group
        int i = 0;
        for (; i < R; ++i) {
            const U t = m[i] & (~U(0) << c);
            if (t == 0) break;
            const unsigned at = unsigned(_tzcnt_u64(t));
            if (unsigned(std::uint16_t((held[i] ^ 0x8000u) - top[at])) - 1 >= sureBelow) {
                // Left open by the top bits: the walk around takes it.
                f.s = s, f.r = r + i, f.k = J + at, f.bestLen = bestLen, f.bestL = bestL;
                return Stop::candidate;
            }
            const Position k = J + at;
            record_in_band(r + i - k, k, bestLen, bestL);
            if (bestLen == settledAt) {
                f.s = s, f.r = r + i, f.k = k, f.bestLen = bestLen, f.bestL = bestL;
                return Stop::settled;
            }
            c = at;
        }
        if (i < R) {
            r += i, s = J + W;
            if (s >= col.hi) break;
            continue;
        }
        r += R, s = J + c;
        if (c <= 1 && R >= 8) {
            // A band climbed at one or two columns: the right edge's runs are
            // long. Not for bands of fewer rows, whose right edge steps up
            // seldom: on `5 3 1 1 0 0` bands of 5 climbed at one column once
            // in 4000 bands, where rows of nearly the same top bits follow
            // each other, and each time the walk then went a left edge at a
            // time for about 140 left edges, at 16 times the cost.
            f.longRuns = Fast::kOften;
            break;
        }
    }
    f.s = s, f.r = r, f.bestLen = bestLen, f.bestL = bestL;
    return stop;
}

// Left edges from s on, one at a time, where the right edge's runs are often
// long: at each, whether row r grows is a branch, and the run after it is
// the right edge's run at that left edge (grow_run), 64 rows a step. Where
// the runs are long the branch guesses right and nothing else is on the chain
// from one left edge to the next. Where the right edge stays, the next left
// edge where it may grow is looked for 64 at a time. (Groups of 64 left
// edges held in registers, each left edge found as a candidate in its group's
// mask before its run, took 1.3 to 1.45 times as long where the right edge
// steps up 4 to 200 times a left edge. A run at every left edge, from row r,
// with no branch first, took a walk whose right edge stays at most left edges
// between long runs 2.5 times as long, and one whose runs are mostly short 1.1
// times.) Back to pairs once the right edge's runs are short again.
[[gnu::noinline]] MORVILAN_COARSE_TARGET Stop run_by_columns(Fast& f, unsigned topK, bool maySettle) {
    const Open open = open_lanes(topK);
    const unsigned sureBelow = sure_below(topK);
    const Position settledAt = settled_at(maySettle);
    const std::uint16_t* rowTop = f.rowTop;
    const std::uint16_t* colTop = f.col.top;
    const Position rowLo = f.rowLo, colLo = f.col.lo;
    const Position rowEnd = f.rowEnd, hi = f.col.hi;
    Position s = f.s, r = f.r, bestLen = f.bestLen, bestL = f.bestL;
    unsigned longRuns = f.longRuns;
    Stop stop = Stop::column;
    for (; s < hi; ++s) {
        // Whether the right edge grows at left edge s + 1 from r: a branch
        // that guesses right where its runs are long, so that the run's loads
        // do not wait for it.
        const std::uint16_t heldS = colTop[s - colLo];
        const int grows = grows_by_top_bits(rowTop[r - rowLo], heldS, topK);
        if (grows == 0) {
            // It stays: on to the next left edge where row r may grow, 64 at
            // a time, as the walk by pairs finds them.
            s = next_candidate(f.col, s + 1, hi, rowTop[r - rowLo] ^ 0x8000u, open, topK) - 1;
            continue;
        }
        if (grows < 0) {  // left open: the walk around takes it
            stop = Stop::candidate, f.k = s;
            break;
        }
        // It grows: left edges up to s reach the total with the right edge at r.
        record(r, s, bestLen, bestL);
        if (bestLen == settledAt) {
            stop = Stop::settled, f.k = s;
            break;
        }
        const Grown g = grow_run(rowTop, rowLo, rowEnd, r, s, heldS, topK, sureBelow);
        if (g.stop == Stop::grow) {
            r = g.r, stop = Stop::grow, f.k = s;
            break;
        }
        longRuns = Fast::counted(longRuns, r, g.r);
        r = g.r;
        if (longRuns == 0) {
            ++s;
            break;
        }
    }
    f.s = s, f.r = r, f.bestLen = bestLen, f.bestL = bestL, f.longRuns = longRuns;
    return stop;
}

// The same with rows and columns swapped, where the right edge grows more
// often than it stays (a positive total): a band is the W rows from where
// the right edge is (64, or 32 near a coin flip) and C left edges, each left
// edge's mask the rows where the right edge may stay, and its run ends at the
// lowest of them from where the last one's ended. Each left edge is recorded
// as its run ends. A left edge whose run leaves the band goes on one mask per
// 64 rows, and the next band starts where it ends; a band whose left edges
// all stay hands the walk to the walk a left edge at a time.
template <int C, int W = 64>
[[gnu::noinline]] MORVILAN_COARSE_TARGET Stop run_by_row_bands(Fast& f, unsigned topK, bool maySettle) {
    const unsigned sureBelow = sure_below(topK);
    const RowBandBound bound = row_band_bound(sureBelow);
    const Position settledAt = settled_at(maySettle);
    const Window col = f.col;
    const std::uint16_t* rowTop = f.rowTop;
    const Position rowLo = f.rowLo, rowEnd = f.rowEnd;
    Position s = f.s, r = f.r, bestLen = f.bestLen, bestL = f.bestL;
    // Left edge s's window ends at r, unless a run was cut short there (its
    // record is then in already, and this one longer).
    record(r, s, bestLen, bestL);
    for (;;) {
        const Position I = r;  // the band's rows: the W from the right edge
        if (I + W > rowEnd || s + C > col.hi) {
            // The rows' or the columns' last: by pairs, which stop there.
            f.s = s, f.r = r, f.bestLen = bestLen, f.bestL = bestL;
            return s >= col.hi ? Stop::column : run_by_pairs(f, topK, maySettle);
        }
        const std::uint16_t* top = rowTop + (I - rowLo);
        const auto band = band_of<W>(top);
        const std::uint16_t* held = col.top + (s - col.lo);
        U m[C > 0 ? C : 1];
        for (int i = 0; i < C; ++i) m[i] = band_not_sure_to_grow(band, held[i] ^ 0x8000u, bound);
        unsigned c = 0;  // where column s + i's run starts in the band
        int i = 0;
        for (; i < C; ++i) {
            const U t = m[i] & (~U(0) << c);
            if (t == 0) break;
            const unsigned at = unsigned(_tzcnt_u64(t));
            if (std::uint16_t((top[at] ^ 0x8000u) - held[i]) < topK + 2) {
                // Left open by the top bits: the walk around takes it, at the
                // run's first row, or past the rows that grow for sure.
                f.s = s + i, f.k = s + i, f.bestLen = bestLen, f.bestL = bestL;
                f.r = at == c ? I + c : I + at - 1;
                return at == c ? Stop::candidate : Stop::grow;
            }
            // Left edge s + i + 1 reaches the total with the right edge at I + at.
            const Position k = s + i + 1;
            record_in_band(I + at - k, k, bestLen, bestL);
            if (bestLen == settledAt) {
                // Left edges up to k are done: the walk around goes on from k + 1.
                f.s = k, f.r = I + at, f.k = k, f.bestLen = bestLen, f.bestL = bestL;
                return Stop::settled;
            }
            c = at;
        }
        if (i < C) {
            // Column s + i's run leaves the band: the rest of it one mask
            // per 64 rows, as the walk a left edge at a time takes long runs,
            // not a band's worth of masks every W rows.
            const Position j = s + i;
            const Position end = run_of_row(rowTop, rowLo, I + W, rowEnd, std::uint16_t(held[i] ^ 0x8000u), topK,
                                            sureBelow);
            if (end < 0) {
                // A row left open, or the rows' end: the walk around goes on
                // past the rows that grow for sure.
                f.s = j, f.r = -end - 2, f.k = j, f.bestLen = bestLen, f.bestL = bestL;
                return Stop::grow;
            }
            record(end, j + 1, bestLen, bestL);
            if (bestLen == settledAt) {
                f.s = j + 1, f.r = end, f.k = j + 1, f.bestLen = bestLen, f.bestL = bestL;
                return Stop::settled;
            }
            s = j + 1, r = end;
        } else if (c == 0) {
            // Every left edge of the band stayed at row I: over sums that
            // wrap at random that is all but never, so the right edge moves
            // in long runs between long stays, and the walk a left edge at a
            // time takes both 64 at a time, until its runs are short again.
            f.s = s + C, f.r = I, f.bestLen = bestLen, f.bestL = bestL, f.longRuns = Fast::kOften;
            return run_by_columns(f, topK, maySettle);
        } else {
            s += C, r = I + c;
        }
    }
}

// Bands of rows with as many left edges as a band of the walk by bands has
// rows where the right edge stays as often as it grows here.
MORVILAN_COARSE_TARGET inline Stop run_by_row_bands_for(Fast& f, unsigned topK, bool maySettle) {
    const unsigned mirrored = 65536 - topK;
    return mirrored < kFewestRowsBelow ? run_by_row_bands<kFewestBandRows>(f, topK, maySettle)
           : mirrored < kFewRowsBelow  ? run_by_row_bands<kFewBandRows>(f, topK, maySettle)
           : mirrored < kManyRowsFrom  ? run_by_row_bands<kBandRows>(f, topK, maySettle)
           : mirrored < kMostRowsFrom  ? run_by_row_bands<kManyBandRows>(f, topK, maySettle)
           : mirrored < kNarrowFrom    ? run_by_row_bands<kMostBandRows>(f, topK, maySettle)
                                       : run_by_row_bands<kMostBandRows, 32>(f, topK, maySettle);
}

// Left edges up to `last`: the fast loop, and around it what it leaves.
void walk(const Params& p, Value total, CoarseWalk& w, Position last, CoarseStream& column, CoarseStream& rowStream) {
    const Position n = p.n;
    const unsigned topK = top_of_bound(total);
    Window col = window(column, w.l - 1, last), row = window(rowStream, w.r, n + 1);
    // Sums whose top bits seldom change (small terms) leave most differences
    // open, and each exact one costs up to 64 steps: past one in the stream's
    // share of positions (32 for divisor 0) the walk stops, and the ways are
    // timed again.
    const Position l0 = w.l, r0 = w.r;
    Position exacts = 0;
    auto exactly_grows = [&](Position rr, Position j) {
        ++exacts;
        return Value(rowStream.exact(rr) - column.exact(j)) < total;
    };
    const Position share = column.moves_per_exact();
    auto too_many_exact = [&](Position l, Position r) { return exacts > 256 && exacts * share > (l - l0) + (r - r0); };
    // Whether the right edge grows at left edge j + 1 with the right edge at rr.
    auto grows = [&](Position rr, Position j) {
        if (rr >= row.hi) row = window(rowStream, rr, n + 1);
        const int settled = grows_by_top_bits(row[rr], col[j], topK);
        return settled >= 0 ? settled == 1 : exactly_grows(rr, j);
    };
    // The right edge, which grows at left edge j + 1 from `from`, on to the
    // first position where the window reaches the total, or n if none does:
    // 64 positions a step where the top bits settle them (a first grow, or a
    // run past a block's end, may be tens of millions long), one exact sum
    // where they do not. Where those come too often it stops on the way
    // (`open`), at a position the grow has passed: a first grow of 3*10^7
    // positions under `215 615 -4 -4 382 0` took 0.5 s on exact sums.
    const unsigned sureBelow = sure_below(topK);
    auto grown = [&](Position from, Position j, bool& open) {
        const std::uint16_t held = std::uint16_t(col[j] ^ 0x8000u);
        for (Position k = from + 1; k <= n;) {
            if (k >= row.hi) row = window(rowStream, k, n + 1);
            const Position end = std::min(row.hi, n + 1);
            const Position at = run_of_row(row.top, row.lo, k, end, held, topK, sureBelow);
            if (at >= 0) return std::min(at, n);  // stays there, by the top bits
            k = -at - 1;
            if (k == end) continue;  // grows through the window
            if (!exactly_grows(k, j)) return std::min(k, n);
            if (too_many_exact(j + 1, k)) return open = true, k;
            ++k;
        }
        return n;
    };
    Position l = w.l, r = w.r;
    if (answer_settled(total, w.bestLen)) return;
    // Left edge l: the right edge first grows to where the window reaches the total.
    bool open = false;
    if (grows(r, l - 1) && (r = grown(r, l - 1, open)) == n) return w.r = n, void();
    if (open) return w.r = r, void();
    Fast f{l, r, w.bestLen, w.bestL, 0, col, nullptr, 0, 0};
    const bool rowBands = kBandRows != 0 && topK >= kRowBandsFrom && topK < kRowBandsBelow;
    for (;;) {
        if (f.s >= f.col.hi) {
            if (f.s >= last) break;
            f.col = col = window(column, f.s, last);
        }
        if (f.r >= row.hi) row = window(rowStream, f.r, n + 1);
        f.rowTop = row.top, f.rowLo = row.lo, f.rowEnd = std::min(row.hi, n);
        const Stop stop = rowBands                          ? run_by_row_bands_for(f, topK, total > 0)
                          : f.longRuns >= Fast::kByColumnsFrom ? run_by_columns(f, topK, total > 0)
                          : kBandRows == 0                  ? run_by_pairs(f, topK, total > 0)
                          : topK < kFewestRowsBelow         ? run_by_bands<kFewestBandRows>(f, topK, total > 0)
                          : topK < kFewRowsBelow            ? run_by_bands<kFewBandRows>(f, topK, total > 0)
                          : topK < kManyRowsFrom            ? run_by_bands<kBandRows>(f, topK, total > 0)
                          : topK < kMostRowsFrom            ? run_by_bands<kManyBandRows>(f, topK, total > 0)
                          : topK < kNarrowFrom              ? run_by_bands<kMostBandRows>(f, topK, total > 0)
                                                            : run_by_bands<kMostBandRows, 32>(f, topK, total > 0);
        if (stop == Stop::column) continue;
        const Position k = f.k;
        if (stop == Stop::candidate) {
            f.s = k + 1;
            if (!exactly_grows(f.r, k)) {
                // The run goes on past left edge k + 1. Stopping, the walk
                // takes its record so far, at k, as at `last`.
                if (too_many_exact(f.s, f.r)) {
                    if (f.r - k < f.bestLen) f.bestLen = f.r - k, f.bestL = k;
                    return w = {f.s, f.r, f.bestLen, f.bestL}, void();
                }
                continue;
            }
            // It grows: as the fast loop does with a sure candidate.
            if (f.r - k < f.bestLen) f.bestLen = f.r - k, f.bestL = k;
            if (answer_settled(total, f.bestLen)) return w = {k + 1, f.r, f.bestLen, f.bestL}, void();
        }
        if (stop == Stop::settled) return w = {k + 1, f.r, f.bestLen, f.bestL}, void();
        // The right edge grows at left edge k + 1.
        f.s = k + 1;
        if ((f.r = grown(f.r, k, open)) == n) return w = {k + 1, n, f.bestLen, f.bestL}, void();
        if (open || too_many_exact(f.s, f.r)) return w = {f.s, f.r, f.bestLen, f.bestL}, void();
    }
    // Left edges up to `last` all reach the total with the right edge at r.
    if (f.r - last < f.bestLen) f.bestLen = f.r - last, f.bestL = last;
    w = {last + 1, f.r, f.bestLen, f.bestL};
}

