// The divisor-0 walk on top bits with AVX-512: 32 positions of 16 bits a
// vector, two vectors a run's step, the candidates a 64-bit mask.
#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <limits>

#include "core/plain_search.h"
#include "wrapping/coarse_walk.h"

#define MORVILAN_AVX512BW __attribute__((target("avx512f,avx512bw,bmi")))

namespace morvilan {

bool coarse_walk_available() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"); }

namespace {

using U = std::uint64_t;


// One stream's block as the walk reads it: top bits of q(k) for k in [lo, hi),
// and kPad more past hi to read, if not to use.
struct Window {
    const std::uint16_t* top;
    Position lo, hi;
    std::uint16_t operator[](Position k) const { return top[k - lo]; }
};

Window window(CoarseStream& s, Position k, Position end) {
    Position count;
    const std::uint16_t* at = s.from(k, count);
    const Position lo = k + count - CoarseStream::kBlock;
    return {at - (k - lo), lo, std::min(lo + CoarseStream::kBlock, end)};
}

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
};

// The right edge's run at a left edge with column top bits `held` (+ 2^63):
// the first position from `from` on, below `end`, whose difference is not
// settled as "grows"; it if the top bits settle it as "stays", else -it - 1
// (-end - 1 if there is none). Every position before it grows for sure.
MORVILAN_AVX512BW inline Position run_of_row(const std::uint16_t* rowTop, Position rowLo, Position from, Position end,
                                            std::uint16_t held, unsigned topK, unsigned sureBelow) {
    const __m512i all = _mm512_set1_epi16(short(held)), one = _mm512_set1_epi16(1),
                  below = _mm512_set1_epi16(short(sureBelow));
    for (Position at = from; at < end; at += 64) {
        // d - 1 >= sureBelow: d outside [1, top(K) - 1].
        const __m512i d0 = _mm512_sub_epi16(_mm512_sub_epi16(_mm512_loadu_si512(rowTop + (at - rowLo)), all), one);
        const __m512i d1 = _mm512_sub_epi16(_mm512_sub_epi16(_mm512_loadu_si512(rowTop + (at - rowLo) + 32), all), one);
        U m = U(_mm512_cmpge_epu16_mask(d0, below)) | U(_mm512_cmpge_epu16_mask(d1, below)) << 32;
        if (end - at < 64) m &= (U(1) << (end - at)) - 1;
        if (m != 0) {
            const Position k = at + Position(_tzcnt_u64(m));
            return std::uint16_t(rowTop[k - rowLo] - held) >= topK + 2 ? k : -k - 1;
        }
    }
    return -end - 1;
}

// Left edges from s on: the column is read a group of 64 positions at a time;
// the group's candidates for the right edge at r are one mask, and the run's
// end is its lowest bit at or past the run's start. The group stays in
// registers while the right edge steps on, so a run costs a few bit
// operations on a mask that does not wait on the run before.
[[gnu::noinline]] MORVILAN_AVX512BW Stop run_fast(Fast& f, unsigned topK, bool maySettle) {
    const __m512i open = _mm512_set1_epi16(short(std::min(topK + 1, 65535u)));
    const unsigned sureBelow = topK > 0 ? topK - 1 : 0;  // d - 1 below it: d in [1, top(K) - 1]
    // A record of length 0 settles a positive total (see answer_settled); no
    // record is ever this long under any other.
    const Position settledAt = maySettle ? 0 : std::numeric_limits<Position>::min();
    const std::uint16_t* rowTop = f.rowTop;
    const Position rowLo = f.rowLo;
    const Position rowEnd = f.rowEnd, hi = f.col.hi;
    Position s = f.s, r = f.r, bestLen = f.bestLen, bestL = f.bestL;
    Stop stop = Stop::column;
    while (s < hi) {
        const Position J = s & ~Position(63), to = std::min(J + 64, hi);
        const std::uint16_t* d = f.col.top + (J - f.col.lo);
        const __m512i v0 = _mm512_loadu_si512(d), v1 = _mm512_loadu_si512(d + 32);
        U rest = (~U(0) << (s - J)) & (to - J < 64 ? (U(1) << (to - J)) - 1 : ~U(0));
        for (;;) {
            // Positions whose difference is not settled as no: d <= top(K) + 1.
            const unsigned held = rowTop[r - rowLo] ^ 0x8000u;
            const __m512i all = _mm512_set1_epi16(short(held));
            const U m = (U(_mm512_cmple_epu16_mask(_mm512_sub_epi16(all, v0), open)) |
                         U(_mm512_cmple_epu16_mask(_mm512_sub_epi16(all, v1), open)) << 32) & rest;
            if (m == 0) break;
            rest &= ~(m ^ (m - 1));  // the positions past the lowest candidate
            const Position k = J + Position(_tzcnt_u64(m));
            const unsigned dk = std::uint16_t(held - d[k - J]);
            if (dk - 1 >= sureBelow) {
                stop = Stop::candidate, f.k = k;
                goto out;
            }
            // Left edges s..k all reach the total with the right edge at r,
            // the last of them with the shortest window; at k + 1 it grows.
            // Masks, not a branch, which guessed wrong often enough under a
            // total that is not positive to cost a third of the walk.
            const U record = U(0) - U(r - k < bestLen);
            bestLen = Position((U(r - k) & record) | (U(bestLen) & ~record));
            bestL = Position((U(k) & record) | (U(bestL) & ~record));
            if (bestLen == settledAt) {
                stop = Stop::settled, f.k = k;
                goto out;
            }
            // The right edge grows to where the window reaches the total:
            // mostly one on, else a run of the row, 64 positions a step. Its
            // steps are sure, else the walk around takes them from r on.
            const unsigned heldK = d[k - J];
            const unsigned dn = r + 1 < rowEnd ? std::uint16_t((rowTop[r + 1 - rowLo] ^ 0x8000u) - heldK) : 0;
            if (dn >= topK + 2) {
                ++r;
                continue;
            }
            if (dn - 1 >= sureBelow) {
                stop = Stop::grow, f.k = k;
                goto out;
            }
            r = run_of_row(rowTop, rowLo, r + 2, rowEnd, std::uint16_t(heldK ^ 0x8000u), topK, sureBelow);
            if (r < 0) {
                // Up to -r - 1 the right edge grows for sure; there the walk
                // around goes on.
                r = -r - 2, stop = Stop::grow, f.k = k;
                goto out;
            }
        }
        s = to;
    }
out:
    f.s = s, f.r = r, f.bestLen = bestLen, f.bestL = bestL;
    return stop;
}

// Left edges up to `last`: the fast loop, and around it what it leaves.
void walk(const Params& p, Value total, CoarseWalk& w, Position last, CoarseStream& column, CoarseStream& rowStream) {
    const Position n = p.n;
    const unsigned topK = top_of_bound(total);
    Window col = window(column, w.l - 1, last), row = window(rowStream, w.r, n + 1);
    // Sums whose top bits seldom change (small terms) leave most differences
    // open, and each exact one costs up to 64 steps: past one in 32 positions
    // the walk stops, and the ways are timed again.
    const Position l0 = w.l, r0 = w.r;
    Position exacts = 0;
    auto exactly_grows = [&](Position rr, Position j) {
        ++exacts;
        return Value(rowStream.exact(rr) - column.exact(j)) < total;
    };
    auto too_many_exact = [&](Position l, Position r) { return exacts > 256 && exacts * 32 > (l - l0) + (r - r0); };
    // Whether the right edge grows at left edge j + 1 with the right edge at rr.
    auto grows = [&](Position rr, Position j) {
        if (rr >= row.hi) row = window(rowStream, rr, n + 1);
        const int settled = grows_by_top_bits(row[rr], col[j], topK);
        return settled >= 0 ? settled == 1 : exactly_grows(rr, j);
    };
    // The right edge, which grows at left edge j + 1 from `from`, on to the
    // first position where the window reaches the total, or n if none does.
    auto grown = [&](Position from, Position j) {
        Position k = from + 1;
        while (k <= n && grows(k, j)) ++k;
        return std::min(k, n);
    };
    Position l = w.l, r = w.r;
    if (answer_settled(total, w.bestLen)) return;
    // Left edge l: the right edge first grows to where the window reaches the total.
    if (grows(r, l - 1) && (r = grown(r, l - 1)) == n) return w.r = n, void();
    Fast f{l, r, w.bestLen, w.bestL, 0, col, nullptr, 0, 0};
    for (;;) {
        if (f.s >= f.col.hi) {
            if (f.s >= last) break;
            f.col = col = window(column, f.s, last);
        }
        if (f.r >= row.hi) row = window(rowStream, f.r, n + 1);
        f.rowTop = row.top, f.rowLo = row.lo, f.rowEnd = std::min(row.hi, n);
        const Stop stop = run_fast(f, topK, total > 0);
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
        if ((f.r = grown(f.r, k)) == n) return w = {k + 1, n, f.bestLen, f.bestL}, void();
        if (too_many_exact(f.s, f.r)) return w = {f.s, f.r, f.bestLen, f.bestL}, void();
    }
    // Left edges up to `last` all reach the total with the right edge at r.
    if (f.r - last < f.bestLen) f.bestLen = f.r - last, f.bestL = last;
    w = {last + 1, f.r, f.bestLen, f.bestL};
}

}  // namespace

void coarse_steps(const Params& p, Value total, CoarseWalk& w, Position last, CoarseStream& column, CoarseStream& row) {
    walk(p, total, w, last, column, row);
}

}  // namespace morvilan
