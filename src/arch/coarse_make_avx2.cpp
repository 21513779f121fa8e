// A block of top bits of the doubled prefix sums for divisor 0, made with
// AVX2: eight chains, one a lane of two vectors, each over its eighth of the
// block. AVX2 has no 64-bit product, so each is made of three 32-bit ones;
// four steps' top bits of a lane go out as one 64-bit store.
#include <immintrin.h>

#include "wrapping/coarse_make.h"

#define MORVILAN_AVX2 __attribute__((target("avx2")))

namespace morvilan {

bool coarse_make_avx2_available() { return __builtin_cpu_supports("avx2"); }

namespace {

using U = std::uint64_t;

// A multiplier's low and high 32 bits, in every lane.
struct Factor {
    __m256i lo, hi;
};

MORVILAN_AVX2 inline Factor factor(U k) {
    return {_mm256_set1_epi64x(Value(k & 0xFFFFFFFFu)), _mm256_set1_epi64x(Value(k >> 32))};
}

// k * x modulo 2^64 in each lane: lo(k) lo(x) + (lo(k) hi(x) + hi(k) lo(x)) 2^32.
MORVILAN_AVX2 inline __m256i times(const Factor& k, __m256i x) {
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(k.lo, _mm256_srli_epi64(x, 32)), _mm256_mul_epu32(k.hi, x));
    return _mm256_add_epi64(_mm256_mul_epu32(k.lo, x), _mm256_slli_epi64(cross, 32));
}

// Four chains' states: terms k - 1 and k and the sum of terms 1..k.
struct Lanes {
    __m256i x, y, s;
};

struct Step {
    Factor A, B;
    __m256i C;
    // One step; returns the top 16 bits of the doubled sum, in each lane's low word.
    MORVILAN_AVX2 __m256i operator()(Lanes& v) const {
        const __m256i t = _mm256_add_epi64(_mm256_add_epi64(times(A, v.x), times(B, v.y)), C);
        v.x = v.y, v.y = t, v.s = _mm256_add_epi64(v.s, t);
        return _mm256_srli_epi64(_mm256_add_epi64(v.s, v.s), 48);
    }
};

MORVILAN_AVX2 void keep(const Lanes& v, WrappingState* kept, Position perChain) {
    alignas(32) U x[4], y[4], s[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(x), v.x);
    _mm256_store_si256(reinterpret_cast<__m256i*>(y), v.y);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s), v.s);
    for (int c = 0; c < 4; ++c) kept[c * perChain] = {x[c], y[c], s[c]};
}

// Four steps' top bits of each lane (t0 the first), as one 64-bit word a lane.
MORVILAN_AVX2 inline __m256i four(__m256i t0, __m256i t1, __m256i t2, __m256i t3) {
    return _mm256_or_si256(_mm256_or_si256(t0, _mm256_slli_epi64(t1, 16)),
                           _mm256_or_si256(_mm256_slli_epi64(t2, 32), _mm256_slli_epi64(t3, 48)));
}

MORVILAN_AVX2 inline __m256i lanes(const U* v) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(v)); }

MORVILAN_AVX2 void put(__m256i words, std::uint16_t* top, Position chainLength) {
    alignas(32) U w[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(w), words);
    for (int c = 0; c < 4; ++c) __builtin_memcpy(top + c * chainLength, &w[c], sizeof(U));
}

}  // namespace

MORVILAN_AVX2 WrappingState make_top_bits_avx2(const Params& p, const StateJump& chainJump, WrappingState before,
                                               Position chainLength, std::uint16_t* top, WrappingState* kept) {
    alignas(32) U x[8], y[8], s[8];
    WrappingState at = before;
    for (int c = 0; c < 8; ++c) {
        x[c] = at.x, y[c] = at.y, s[c] = at.sum;
        at = chainJump(at);
    }
    Lanes a{lanes(x), lanes(y), lanes(s)}, b{lanes(x + 4), lanes(y + 4), lanes(s + 4)};
    const Step step{factor(U(p.A)), factor(U(p.B)), _mm256_set1_epi64x(p.C)};
    const Position perChain = chainLength / 64;
    for (Position j = 0; j < chainLength; j += 4) {
        if (j % 64 == 0) keep(a, kept + j / 64, perChain), keep(b, kept + 4 * perChain + j / 64, perChain);
        const __m256i a0 = step(a), b0 = step(b), a1 = step(a), b1 = step(b);
        const __m256i a2 = step(a), b2 = step(b), a3 = step(a), b3 = step(b);
        put(four(a0, a1, a2, a3), top + j, chainLength);
        put(four(b0, b1, b2, b3), top + 4 * chainLength + j, chainLength);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(x), b.x);
    _mm256_store_si256(reinterpret_cast<__m256i*>(y), b.y);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s), b.s);
    return {x[3], y[3], s[3]};
}

}  // namespace morvilan
