// The divisor-0 walk on top bits with AVX-512: 32 positions of 16 bits a
// vector, two vectors a run's step, the candidates a 64-bit mask.
#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>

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

struct Sides {
    const Params& p;
    Value total;
    unsigned topK;
    CoarseStream& column;
    CoarseStream& row;

    // Whether the right edge grows at left edge j + 1 with the right edge at r,
    // where the top bits leave it open.
    [[gnu::noinline]] bool grows_exactly(Position r, Position j) const {
        return Value(row.exact(r) - column.exact(j)) < total;
    }
};

// Left edges up to `last`. The column is read a group of 64 positions at a
// time: the group's candidates for the right edge at r are one mask, and the
// run's end is its lowest bit at or past the run's start. The group stays in
// registers while the right edge steps on, so a run costs a few bit
// operations on a mask that does not wait on the run before.
MORVILAN_AVX512BW void walk(const Sides& sides, CoarseWalk& w, Position last) {
    const Position n = sides.p.n;
    const Value total = sides.total;
    const unsigned topK = sides.topK;
    Position l = w.l, r = w.r, bestLen = w.bestLen, bestL = w.bestL;
    Window col = window(sides.column, l - 1, last), row = window(sides.row, r, n + 1);
    // Whether the right edge grows at left edge j + 1 with the right edge at rr.
    auto grows = [&](Position rr, Position j) {
        if (rr >= row.hi) row = window(sides.row, rr, n + 1);
        const int settled = grows_by_top_bits(row[rr], col[j], topK);
        return settled >= 0 ? settled == 1 : sides.grows_exactly(rr, j);
    };
    // The right edge, which grows at left edge j + 1, on to the first position
    // where the window reaches the total; false where that is n or none is.
    auto grow_past = [&](Position j) {
        Position k = r + 1;
        while (k <= n && grows(k, j)) ++k;
        r = std::min(k, n);
        return r < n;
    };
    if (answer_settled(total, bestLen)) return;
    // Left edge l: the right edge first grows to where the window reaches the total.
    if (grows(r, l - 1) && !grow_past(l - 1)) return w = {l, n, bestLen, bestL}, void();
    const __m512i open = _mm512_set1_epi16(short(std::min(topK + 1, 65535u)));
    const bool maySettle = total > 0;  // see answer_settled
    const unsigned sureBelow = topK > 0 ? topK - 1 : 0;  // d - 1 below it: d in [1, top(K) - 1]
    Position s = l;  // the next column position a run's end is looked for at
    while (s < last) {
        if (s >= col.hi) col = window(sides.column, s, last);
        const Position J = s & ~Position(63), to = std::min(J + 64, col.hi);
        const std::uint16_t* d = col.top + (J - col.lo);
        const __m512i v0 = _mm512_loadu_si512(d), v1 = _mm512_loadu_si512(d + 32);
        U rest = (~U(0) << (s - J)) & (to - J < 64 ? (U(1) << (to - J)) - 1 : ~U(0));
        for (;;) {
            // Positions whose difference is not settled as no: d <= top(K) + 1.
            const std::uint16_t topR = row[r];
            const __m512i held = _mm512_set1_epi16(short(topR ^ 0x8000u));
            const U m = (U(_mm512_cmple_epu16_mask(_mm512_sub_epi16(held, v0), open)) |
                         U(_mm512_cmple_epu16_mask(_mm512_sub_epi16(held, v1), open)) << 32) & rest;
            if (m == 0) break;
            rest &= ~(m ^ (m - 1));  // the positions past the lowest candidate
            const Position k = J + Position(_tzcnt_u64(m));
            // A candidate grows for sure, or is left to the exact sums.
            const unsigned dk = std::uint16_t((topR ^ 0x8000u) - d[k - J]);
            if (dk - 1 >= sureBelow && !sides.grows_exactly(r, k)) continue;
            // Left edges s..k all reach the total with the right edge at r,
            // the last of them with the shortest window; at k + 1 it grows.
            if (r - k < bestLen) bestLen = r - k, bestL = k;
            if (maySettle && bestLen == 0) return w = {k + 1, r, bestLen, bestL}, void();
            // Mostly the window reaches the total once the right edge is one on.
            if (r + 1 < std::min(row.hi, n) && std::uint16_t((row[r + 1] ^ 0x8000u) - d[k - J]) >= topK + 2) {
                ++r;
                continue;
            }
            if (!grow_past(k)) return w = {k + 1, r, bestLen, bestL}, void();
        }
        s = to;
    }
    // Left edges up to `last` all reach the total with the right edge at r.
    if (r - last < bestLen) bestLen = r - last, bestL = last;
    w = {last + 1, r, bestLen, bestL};
}

}  // namespace

void coarse_steps(const Params& p, Value total, CoarseWalk& w, Position last, CoarseStream& column, CoarseStream& row) {
    walk(Sides{p, total, top_of_bound(total), column, row}, w, last);
}

}  // namespace morvilan
