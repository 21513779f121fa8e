#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "wrapping/coarse_make.h"

#define MORVILAN_AVX512DQ __attribute__((target("avx512f,avx512dq")))

namespace morvilan {

bool coarse_make_available() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"); }

namespace {

using U = std::uint64_t;

// Eight lanes' states: terms k - 1 and k and the sum of terms 1..k.
struct Lanes {
    __m512i x, y, s;
};

// The rows of the jump's matrix that make x, y and the sum, each entry in every lane.
struct Jump {
    __m512i m00, m01, m02, m10, m11, m12, m30, m31, m32;
};

MORVILAN_AVX512DQ inline __m512i every_lane(U v) { return _mm512_set1_epi64(Value(v)); }
MORVILAN_AVX512DQ inline __m512i times(__m512i a, __m512i b) { return _mm512_mullo_epi64(a, b); }

MORVILAN_AVX512DQ inline void step(const Jump& j, Lanes& v) {
    const __m512i nx = _mm512_add_epi64(_mm512_add_epi64(times(j.m00, v.x), times(j.m01, v.y)), j.m02);
    const __m512i ny = _mm512_add_epi64(_mm512_add_epi64(times(j.m10, v.x), times(j.m11, v.y)), j.m12);
    const __m512i ns = _mm512_add_epi64(_mm512_add_epi64(_mm512_add_epi64(times(j.m30, v.x), times(j.m31, v.y)), j.m32), v.s);
    v = {nx, ny, ns};
}

MORVILAN_AVX512DQ inline __m512i top_bits(__m512i s) { return _mm512_srli_epi64(s, 47); }  // of 2 * s

}  // namespace

MORVILAN_AVX512DQ void make_top_bits_avx512(const Params& p, const StateJump& jump, WrappingState before, Position count,
                                            std::uint16_t* top, WrappingState* kept, Position keptCount) {
    // The first sixteen positions one by one: lane c starts at first + c.
    const WrappingStep one(p);
    alignas(64) U x[16], y[16], s[16];
    WrappingState at = before;
    for (int c = 0; c < 16; ++c) {
        one(at);
        x[c] = at.x, y[c] = at.y, s[c] = at.sum;
        top[c] = std::uint16_t((2 * at.sum) >> 48);
    }
    if (keptCount > 0) kept[0] = before;
    const auto& M = jump.matrix();
    const Jump j{every_lane(M[0][0]), every_lane(M[0][1]), every_lane(M[0][2]),
                 every_lane(M[1][0]), every_lane(M[1][1]), every_lane(M[1][2]),
                 every_lane(M[3][0]), every_lane(M[3][1]), every_lane(M[3][2])};
    Lanes a{_mm512_load_si512(x), _mm512_load_si512(y), _mm512_load_si512(s)};
    Lanes b{_mm512_load_si512(x + 8), _mm512_load_si512(y + 8), _mm512_load_si512(s + 8)};
    for (Position i = 16; i < count; i += 16) {
        step(j, a), step(j, b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(top + i), _mm512_cvtepi64_epi16(top_bits(a.s)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(top + i + 8), _mm512_cvtepi64_epi16(top_bits(b.s)));
        // Lane 15 is now at position first + i + 15: the state before the next 64.
        if ((i + 16) % 64 == 0 && (i + 16) / 64 < keptCount) {
            _mm512_store_si512(x, b.x), _mm512_store_si512(y, b.y), _mm512_store_si512(s, b.s);
            kept[(i + 16) / 64] = {x[7], y[7], s[7]};
        }
    }
}

}  // namespace morvilan
