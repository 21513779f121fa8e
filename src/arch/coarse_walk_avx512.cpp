// The divisor-0 walk on top bits with AVX-512: 32 positions of 16 bits a
// vector, two vectors a group, the candidates a 64-bit mask.
#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/plain_search.h"
#include "wrapping/coarse_walk.h"

#define MORVILAN_COARSE_TARGET __attribute__((target("avx512f,avx512bw,bmi")))

namespace morvilan {

bool coarse_walk_avx512_available() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

namespace {

using U = std::uint64_t;

struct Group {
    __m512i v0, v1;
};
using Held = __m512i;
using Open = __m512i;

MORVILAN_COARSE_TARGET inline Group group_at(const std::uint16_t* from) {
    return {_mm512_loadu_si512(from), _mm512_loadu_si512(from + 32)};
}
MORVILAN_COARSE_TARGET inline Held held_lanes(unsigned held) { return _mm512_set1_epi16(short(held)); }
MORVILAN_COARSE_TARGET inline Open open_lanes(unsigned topK) { return _mm512_set1_epi16(short(std::min(topK + 1, 65535u))); }

// The group's positions whose difference from the row is not settled as no
// (d <= top(K) + 1).
MORVILAN_COARSE_TARGET inline U candidates(const Group& g, Held held, Open open) {
    return U(_mm512_cmple_epu16_mask(_mm512_sub_epi16(held, g.v0), open)) |
           U(_mm512_cmple_epu16_mask(_mm512_sub_epi16(held, g.v1), open)) << 32;
}

// The 64 rows from `top` on whose difference from a column with top bits
// `held` (+ 2^63) is not settled as "grows": d - 1 >= sureBelow, d outside
// [1, top(K) - 1].
MORVILAN_COARSE_TARGET inline U not_sure_to_grow(const std::uint16_t* top, std::uint16_t held, unsigned sureBelow) {
    const __m512i all = _mm512_set1_epi16(short(held + 1)), below = _mm512_set1_epi16(short(sureBelow));
    const __m512i d0 = _mm512_sub_epi16(_mm512_loadu_si512(top), all), d1 = _mm512_sub_epi16(_mm512_loadu_si512(top + 32), all);
    return U(_mm512_cmpge_epu16_mask(d0, below)) | U(_mm512_cmpge_epu16_mask(d1, below)) << 32;
}

// The walk by pairs only: bands (see the body) were not timed with AVX-512.
// They compare their rows with the group's own words, as pairs do.
constexpr int kFewestBandRows = 0, kFewBandRows = 0, kBandRows = 0, kManyBandRows = 0, kMostBandRows = 0;
constexpr unsigned kFewestRowsBelow = 0, kFewRowsBelow = 0, kManyRowsFrom = 0, kMostRowsFrom = 0;
constexpr unsigned kRowBandsFrom = 0, kRowBandsBelow = 0, kNarrowFrom = 0;
using NarrowBand = Group;
using Band = Group;
using BandBound = Open;
MORVILAN_COARSE_TARGET inline Band band_at(const std::uint16_t* top) { return group_at(top); }
MORVILAN_COARSE_TARGET inline NarrowBand narrow_band_at(const std::uint16_t* top) { return group_at(top); }
MORVILAN_COARSE_TARGET inline BandBound band_bound(unsigned topK) { return open_lanes(topK); }
MORVILAN_COARSE_TARGET inline U band_candidates(const Band& b, unsigned held, BandBound bound) {
    return candidates(b, held_lanes(held), bound);
}

using RowBandBound = __m512i;
MORVILAN_COARSE_TARGET inline RowBandBound row_band_bound(unsigned sureBelow) { return _mm512_set1_epi16(short(sureBelow)); }
MORVILAN_COARSE_TARGET inline U band_not_sure_to_grow(const Band& rows, unsigned held, RowBandBound below) {
    const __m512i all = _mm512_set1_epi16(short(held + 1));
    return U(_mm512_cmpge_epu16_mask(_mm512_sub_epi16(rows.v0, all), below)) |
           U(_mm512_cmpge_epu16_mask(_mm512_sub_epi16(rows.v1, all), below)) << 32;
}

#include "arch/coarse_walk_body.h"

}  // namespace

void coarse_steps_avx512(const Params& p, Value total, CoarseWalk& w, Position last, CoarseStream& column,
                         CoarseStream& row) {
    walk(p, total, w, last, column, row);
}

}  // namespace morvilan
