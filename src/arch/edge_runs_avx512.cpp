// The edge runs with AVX-512: a look is 32 doubled prefix sums in four
// vectors, and a run ends at the lowest bit of a 32-bit mask.
#include <immintrin.h>

// GCC 12 takes the undefined start of _mm512_set1_epi64 and the like for a
// use of an uninitialized value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "buffered/edge_runs.h"

#define MORVILAN_AVX512 __attribute__((target("avx512f,avx512bw,bmi")))

namespace morvilan {

bool edge_runs_available() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"); }

namespace {

using U = std::uint64_t;

// 32 sums from x in four vectors, kept in registers while the walk is in them.
struct Look {
    __m512i v[4];
};

MORVILAN_AVX512 inline void look_at(const Value* x, Look& look) {
    for (int i = 0; i < 4; ++i) look.v[i] = _mm512_loadu_si512(x + 8 * i);
}

MORVILAN_AVX512 inline unsigned mask_of(__mmask8 a, __mmask8 b, __mmask8 c, __mmask8 d) {
    return unsigned(_mm512_kunpackw(_mm512_kunpackb(d, c), _mm512_kunpackb(b, a)));
}

// Positions j of a look of right edges where the doubled sum from left edge
// l, q(J + j) - q(l - 1), reaches the total.
MORVILAN_AVX512 inline unsigned reaching(const Look& look, Value before, __m512i total) {
    const __m512i b = _mm512_set1_epi64(before);
    return mask_of(_mm512_cmpge_epi64_mask(_mm512_sub_epi64(look.v[0], b), total),
                   _mm512_cmpge_epi64_mask(_mm512_sub_epi64(look.v[1], b), total),
                   _mm512_cmpge_epi64_mask(_mm512_sub_epi64(look.v[2], b), total),
                   _mm512_cmpge_epi64_mask(_mm512_sub_epi64(look.v[3], b), total));
}

// Positions j of a look of left edges where the doubled sum to right edge r,
// q(r) - q(K + j - 1), falls short of the total.
MORVILAN_AVX512 inline unsigned short_of(const Look& look, Value upTo, __m512i total) {
    const __m512i u = _mm512_set1_epi64(upTo);
    return mask_of(_mm512_cmplt_epi64_mask(_mm512_sub_epi64(u, look.v[0]), total),
                   _mm512_cmplt_epi64_mask(_mm512_sub_epi64(u, look.v[1]), total),
                   _mm512_cmplt_epi64_mask(_mm512_sub_epi64(u, look.v[2]), total),
                   _mm512_cmplt_epi64_mask(_mm512_sub_epi64(u, look.v[3]), total));
}

// Takes (l, l + len) if strictly shorter, by conditional moves: which way it
// goes is data the branch predictor cannot know. (Masks on 64-bit words, as
// elsewhere, were paired into vector lanes by the compiler, moved between
// register files on the loop's chain and cost it twice the time.)
inline void offer(Position len, Position l, bool may, Position& bestLen, Position& bestL) {
    const bool take = may & (len < bestLen);
    bestLen = take ? len : bestLen;
    bestL = take ? l : bestL;
}

Value q_at(const Value* q, Position base, Position k) { return q[k - base]; }

}  // namespace

// A look holds the right edge's positions J..J+31, J + 1 - rBase a multiple
// of 32. A left edge's run ends at the first of them from where the right
// edge is whose sum from the left edge reaches the total; the left edge is
// then dropped. A look's sums wait on nothing but the step past its end.
MORVILAN_AVX512 void right_runs(EdgeRun& w, Position lLast, Position rStop, Value total) {
    const __m512i t = _mm512_set1_epi64(total);
    Position l = w.l, r = w.r, bestLen = w.bestLen, bestL = w.bestL;
    Position J = r - (r + 1 - w.rBase) % 32;
    if (J + 32 > rStop || l > lLast) return;
    Look look;
    look_at(w.R + (J - w.rBase), look);
    unsigned from = unsigned(r - J);  // where the right edge is in the look
    for (;;) {
        const unsigned m = reaching(look, q_at(w.L, w.lBase, l - 1), t) & (~0u << from);
        if (m == 0) {  // short of the total up to J + 31: it grows to J + 32
            J += 32, from = 0;
            if (J + 32 > rStop) {
                r = J;
                break;
            }
            look_at(w.R + (J - w.rBase), look);
            continue;
        }
        from = _tzcnt_u32(m);
        offer(J + Position(from) - l, l, true, bestLen, bestL);
        if (++l > lLast) {
            r = J + Position(from);
            break;
        }
    }
    w.l = l, w.r = r, w.bestLen = bestLen, w.bestL = bestL;
    w.s2 = U(q_at(w.R, w.rBase, r)) - U(q_at(w.L, w.lBase, l - 1));
}

// A look holds left edges K..K+31, K - lBase a multiple of 32, as the sums
// before them. The right edge's run ends at the first of them from where the
// left edge is whose sum to the right edge falls short of the total; the left
// edges before it all reach it, the last with the shortest window, and the
// right edge then grows.
MORVILAN_AVX512 void left_runs(EdgeRun& w, Position lLast, Position rStop, Value total) {
    const __m512i t = _mm512_set1_epi64(total);
    Position l = w.l, r = w.r, bestLen = w.bestLen, bestL = w.bestL;
    Position K = l - (l - w.lBase) % 32;
    if (K + 31 > lLast || r >= rStop) return;
    Look look;
    look_at(w.L + (K - 1 - w.lBase), look);
    unsigned from = unsigned(l - K);  // where the left edge is in the look
    for (;;) {
        const unsigned m = short_of(look, q_at(w.R, w.rBase, r), t) & (~0u << from);
        if (m == 0) {  // left edges up to K + 31 all reach the total
            offer(r - (K + 31), K + 31, true, bestLen, bestL);
            K += 32, from = 0;
            if (K + 31 > lLast) {
                l = K;
                break;
            }
            look_at(w.L + (K - 1 - w.lBase), look);
            continue;
        }
        const unsigned k = _tzcnt_u32(m);
        offer(r - (K + Position(k) - 1), K + Position(k) - 1, k > from, bestLen, bestL);
        from = k;
        if (++r == rStop) {
            l = K + Position(from);
            break;
        }
    }
    w.l = l, w.r = r, w.bestLen = bestLen, w.bestL = bestL;
    w.s2 = U(q_at(w.R, w.rBase, r)) - U(q_at(w.L, w.lBase, l - 1));
}

}  // namespace morvilan
