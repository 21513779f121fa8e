// The divisor-0 walk on top bits with AVX2. Pairs compare a row with the
// high bytes of a group's top bits, packed from them once a group,
// 32 positions a vector: that leaves about 3 in 256 differences open instead
// of 3 in 65536, so each candidate is then checked on its top bits (a load and
// a comparison off the chain from run to run), and the few the top bits show
// to be none are passed. Two vectors of bytes make a mask with two
// instructions fewer than four of words. A band's rows are compared with the
// top bits themselves, 16 positions a vector: a band makes masks for eight
// rows (fewer where the right edge steps up seldom, more where often), whose
// extra instructions cost less than the candidates passed, about one row in
// nine, each a branch guessed wrong. The right edge's runs compare top bits
// too. AVX2 compares as signed only, so each unsigned comparison is made
// signed by adding half the range to both sides, which the row's broadcast
// value takes on.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/plain_search.h"
#include "wrapping/coarse_walk.h"

#define MORVILAN_COARSE_TARGET __attribute__((target("avx2,bmi")))

namespace morvilan {

bool coarse_walk_avx2_available() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi"); }

namespace {

using U = std::uint64_t;

// 64 positions' high bytes, 32 a vector.
struct Group {
    __m256i v[2];
};
// The row's high byte (+ 2^63) + 2^7, and the bound + 2^7, every lane.
using Held = __m256i;
using Open = __m256i;

MORVILAN_COARSE_TARGET inline __m256i high_bytes(const __m256i* top) {
    // packus interleaves the 128-bit halves of its two inputs; the permute puts them back in order.
    return _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_srli_epi16(_mm256_loadu_si256(top), 8), _mm256_srli_epi16(_mm256_loadu_si256(top + 1), 8)),
        0xD8);
}
MORVILAN_COARSE_TARGET inline Group group_at(const std::uint16_t* top) {
    const auto* at = reinterpret_cast<const __m256i*>(top);
    return {{high_bytes(at), high_bytes(at + 2)}};
}
MORVILAN_COARSE_TARGET inline Held held_lanes(unsigned held) { return _mm256_set1_epi8(char((held >> 8) ^ 0x80u)); }
// On high bytes the bound is top(K)'s high byte + 1: a high-byte difference
// above it has every top-bit difference under it above top(K) + 1.
MORVILAN_COARSE_TARGET inline Open open_lanes(unsigned topK) {
    return _mm256_set1_epi8(char(std::min((topK >> 8) + 1, 255u) ^ 0x80u));
}

// The group's positions whose high-byte difference from the row is not
// settled as no (d <= top(K)'s high byte + 1): with both sides + 2^7, those
// where d is not above it.
MORVILAN_COARSE_TARGET inline U candidates(const Group& g, Held held, Open open) {
    return ~(U(unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_sub_epi8(held, g.v[0]), open)))) |
             U(unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_sub_epi8(held, g.v[1]), open)))) << 32);
}

// Bit i of the result: word i of the 64 in c0..c3 is all ones.
MORVILAN_COARSE_TARGET inline U mask_of(__m256i c0, __m256i c1, __m256i c2, __m256i c3) {
    // packs interleaves the 128-bit halves of its two inputs; the permute puts them back in order.
    const __m256i lo = _mm256_permute4x64_epi64(_mm256_packs_epi16(c0, c1), 0xD8);
    const __m256i hi = _mm256_permute4x64_epi64(_mm256_packs_epi16(c2, c3), 0xD8);
    return U(unsigned(_mm256_movemask_epi8(lo))) | U(unsigned(_mm256_movemask_epi8(hi))) << 32;
}

// The 64 rows from `top` on whose difference from a column with top bits
// `held` (+ 2^63) is not settled as "grows": d - 1 = q - held - 1 >=
// sureBelow, with both sides + 2^15 not sureBelow above it.
MORVILAN_COARSE_TARGET inline U not_sure_to_grow(const std::uint16_t* top, std::uint16_t held, unsigned sureBelow) {
    const __m256i shift = _mm256_set1_epi16(short(std::uint16_t(held + 0x8001u)));
    const __m256i below = _mm256_set1_epi16(short(sureBelow ^ 0x8000u));
    const auto* v = reinterpret_cast<const __m256i*>(top);
    auto below_it = [&](int i) MORVILAN_COARSE_TARGET {
        return _mm256_cmpgt_epi16(below, _mm256_sub_epi16(_mm256_loadu_si256(v + i), shift));
    };
    return ~mask_of(below_it(0), below_it(1), below_it(2), below_it(3));
}

// The 64 positions from where a band starts, their top bits; and the bound
// on the differences not settled as "stays", top(K) + 1, + 2^15 (past every
// difference where that is 2^16 or more).
struct Band {
    __m256i v[4];
};
using BandBound = __m256i;
// Its words in the order that packs of two vectors keep: each vector holds
// 8 words from each half of a 32-word pair, so that a mask takes no permute.
MORVILAN_COARSE_TARGET inline Band band_at(const std::uint16_t* top) {
    const auto* at = reinterpret_cast<const __m256i*>(top);
    const __m256i a = _mm256_loadu_si256(at), b = _mm256_loadu_si256(at + 1), c = _mm256_loadu_si256(at + 2),
                  d = _mm256_loadu_si256(at + 3);
    return {{_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31),
             _mm256_permute2x128_si256(c, d, 0x20), _mm256_permute2x128_si256(c, d, 0x31)}};
}
MORVILAN_COARSE_TARGET inline BandBound band_bound(unsigned topK) {
    return _mm256_set1_epi16(short(std::min(topK + 1, 65535u) ^ 0x8000u));
}
// Half a band, 32 positions (rows or columns), for bands near a coin flip:
// a mask each of two comparisons, in the same order.
struct NarrowBand {
    __m256i v[2];
};
MORVILAN_COARSE_TARGET inline NarrowBand narrow_band_at(const std::uint16_t* top) {
    const auto* at = reinterpret_cast<const __m256i*>(top);
    const __m256i a = _mm256_loadu_si256(at), b = _mm256_loadu_si256(at + 1);
    return {{_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31)}};
}

// Bit i of the result: the comparison `is` leaves word i of the band 0, of
// its 64 positions or 32 (the packs keep the order band_at loaded).
template <class Is>
MORVILAN_COARSE_TARGET inline U band_mask_not(const Band& b, Is is) {
    const __m256i lo = _mm256_packs_epi16(is(b.v[0]), is(b.v[1])), hi = _mm256_packs_epi16(is(b.v[2]), is(b.v[3]));
    return ~(U(unsigned(_mm256_movemask_epi8(lo))) | U(unsigned(_mm256_movemask_epi8(hi))) << 32);
}
template <class Is>
MORVILAN_COARSE_TARGET inline U band_mask_not(const NarrowBand& b, Is is) {
    return U(~unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(is(b.v[0]), is(b.v[1])))));
}

// The band's positions whose difference from a row with top bits `held`
// (+ 2^63) is not settled as "stays": not d = held - q > top(K) + 1, with
// both sides + 2^15.
template <class B>
MORVILAN_COARSE_TARGET inline U band_candidates(const B& b, unsigned held, BandBound bound) {
    const __m256i row = _mm256_set1_epi16(short(held ^ 0x8000u));
    return band_mask_not(b, [&](__m256i v) MORVILAN_COARSE_TARGET { return _mm256_cmpgt_epi16(_mm256_sub_epi16(row, v), bound); });
}

// A band of rows loaded from the row stream (as band_at loads columns), and
// the bound on d - 1 below which a difference settles "grows", + 2^15.
using RowBandBound = __m256i;
MORVILAN_COARSE_TARGET inline RowBandBound row_band_bound(unsigned sureBelow) {
    return _mm256_set1_epi16(short(sureBelow ^ 0x8000u));
}
// The band's rows whose difference from a column with top bits `held` (+
// 2^63) is not settled as "grows", as not_sure_to_grow finds them.
template <class B>
MORVILAN_COARSE_TARGET inline U band_not_sure_to_grow(const B& rows, unsigned held, RowBandBound below) {
    const __m256i shift = _mm256_set1_epi16(short(std::uint16_t(held + 0x8001u)));
    return band_mask_not(rows, [&](__m256i v) MORVILAN_COARSE_TARGET { return _mm256_cmpgt_epi16(below, _mm256_sub_epi16(v, shift)); });
}

// Rows a band of the walk by bands compares at once, by how often the right
// edge steps up (over sums that wrap at random, topK / 2^16 of the left edges
// grow it). Bands of 8 were 1.3 to 2.9 times the speed of pairs on six of ten
// random 64-bit inputs and about as fast on two (two settle at once). Where
// the right edge steps up once in 14 left edges or less often, a band of 64
// positions holds four or five rows' runs, and bands of 5 were 4 to 9% faster
// than bands of 8 (at once in 19; at once in 12, 2% slower, and at once in 8,
// 11%); past once in 25, bands of 3 were 6 to 12% faster than bands of 5 (at
// once in 33 and in 80), and within 3% at once in 19. Where it steps up more
// often, more rows fit: bands of 12 were 5 to 8% faster than bands of 8 at
// 0.2 steps a left edge, and bands of 16 9 to 24% at 0.3 to 0.8 (12 and 16
// rows 4 to 7% slower at 0.12 to 0.15). All in a scratch loop over random top
// bits, the best of 3 to 6 runs.
constexpr int kFewestBandRows = 3, kFewBandRows = 5, kBandRows = 8, kManyBandRows = 12, kMostBandRows = 16;
constexpr unsigned kFewestRowsBelow = 65536 / 25, kFewRowsBelow = 65536 / 14;
constexpr unsigned kManyRowsFrom = 65536 * 17 / 100, kMostRowsFrom = 65536 * 28 / 100;
// Bands of rows (see coarse_walk_body.h) where the right edge grows at half
// the left edges or more, up to where its runs are long enough for the walk
// by columns. On 14 random 64-bit inputs at n = 3 * 10^7 whose right edge
// grows at 0.58 to 0.95 of the left edges, the walk on all 15 CPUs took 1.24
// to 3.45 times less than by bands of 16 or columns (medians of 6 or 8
// alternating runs; the least at 0.58 and 0.60); at 0.96 to 0.98 about as
// long (but `1 1 5 3 2 0`, 0.981, 55 ms against 74), at 0.99 5 to 8% longer
// than by columns.
constexpr unsigned kRowBandsFrom = 65536 / 2, kRowBandsBelow = 65536 * 985 / 1000;
// Bands of 32 positions, rows or columns, where the right edge grows at 0.33
// to 0.67 of the left edges: there a band of 16 rows spans 16 to 32 left
// edges, and of 16 left edges as many rows. On six random 64-bit inputs at n
// = 3 * 10^7 growing it at 0.36 to 0.60, the walk on 15 CPUs took 10 to 21%
// less at best (8 alternating runs each); at 0.34 and 0.67 2 to 3% less, at
// 0.29 and 0.71 10 to 11% more.
constexpr unsigned kNarrowFrom = 65536 * 33 / 100;

#include "arch/coarse_walk_body.h"

}  // namespace

void coarse_steps_avx2(const Params& p, Value total, CoarseWalk& w, Position last, CoarseStream& column,
                       CoarseStream& row) {
    walk(p, total, w, last, column, row);
}

}  // namespace morvilan
