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

// The right edge's run at a left edge with column top bits `held` (+ 2^63):
// the first position from `from` on, below `end`, whose difference is not
// settled as "grows"; it if the top bits settle it as "stays", else -it - 1
// (-end - 1 if there is none). Every position before it grows for sure.
MORVILAN_COARSE_TARGET inline Position run_of_row(const std::uint16_t* rowTop, Position rowLo, Position from,
                                                 Position end, std::uint16_t held, unsigned topK, unsigned sureBelow) {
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

// The walk by pairs only: bands (see the body) were not timed with AVX-512.
constexpr int kBandRows = 0;

#include "arch/coarse_walk_body.h"

}  // namespace

void coarse_steps_avx512(const Params& p, Value total, CoarseWalk& w, Position last, CoarseStream& column,
                         CoarseStream& row) {
    walk(p, total, w, last, column, row);
}

}  // namespace morvilan
