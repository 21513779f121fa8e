// AVX2 kernels for divisors past 2^33 whose dividends the doubles cannot hold
// (2^52 < m, or dividends of 2^53 or more): four lanes a vector, every term
// exact in 64-bit integers. With x, y < m and A, B < 2^32 (A*(m-1) < 2^63),
// t = A*x + B*y + C is below 2^63; q = floor(hi * (2^32/m)), hi = t >> 32 and
// the reciprocal rounded a little down, is floor(t / m) or one below it: the
// low half of t moves t / m by 2^32/m < 1/2, the roundings by far less than
// 1/2^17, and they only lower the product. So t - q*m lies in [0, 2m) (q*m
// is at most t, below 2^63, a product of 32-bit halves) and one correction
// gives t mod m. The machine's division is quick on such small quotients,
// but 32 lanes of this take about 1.2 ns a term against its 2.2, and the
// window search's 16 lanes (lanes of 2000 left edges, m past 2^52) 0.37
// times as long as on divisions.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "linear/term_kernels.h"

#define MORVILAN_AVX2 __attribute__((target("avx2,fma")))

namespace morvilan {

bool int_kernels_exact(std::uint64_t A, std::uint64_t B, std::uint64_t m) {
    return m > (std::uint64_t(1) << 33) && A < (std::uint64_t(1) << 32) && B < (std::uint64_t(1) << 32);
}

namespace {

constexpr int kHalf = 32, kSumVectors = kHalf / 4;
const std::uint64_t kSign = std::uint64_t(1) << 63;

struct Constants {
    __m256i A, B, C, m, mHigh, mLess1Signed, sign, magicBits;
    __m256d inverse, magic;
};

MORVILAN_AVX2 inline Constants constants(const Recurrence& rc) {
    const double magic = 4503599627370496.0;  // 2^52
    // 2^32 / m, a few units in the last place low, so that q never passes floor(t / m).
    const double inverse = std::nextafter(4294967296.0 / double(rc.m), 0.0) * (1.0 - std::ldexp(1.0, -50));
    return {_mm256_set1_epi64x(std::int64_t(rc.A)),
            _mm256_set1_epi64x(std::int64_t(rc.B)),
            _mm256_set1_epi64x(std::int64_t(rc.C)),
            _mm256_set1_epi64x(std::int64_t(rc.m)),
            _mm256_set1_epi64x(std::int64_t(rc.m >> 32)),
            _mm256_set1_epi64x(std::int64_t((rc.m - 1) ^ kSign)),
            _mm256_set1_epi64x(std::int64_t(kSign)),
            _mm256_castpd_si256(_mm256_set1_pd(magic)),
            _mm256_set1_pd(inverse),
            _mm256_set1_pd(magic)};
}

// v * a for a below 2^32, modulo 2^64.
MORVILAN_AVX2 inline __m256i times_small(__m256i v, __m256i a) {
    return _mm256_add_epi64(_mm256_mul_epu32(v, a), _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), a), 32));
}

// The next term of four lanes whose states are (x, y).
MORVILAN_AVX2 inline __m256i next_term(__m256i x, __m256i y, const Constants& k) {
    const __m256i t = _mm256_add_epi64(_mm256_add_epi64(times_small(x, k.A), times_small(y, k.B)), k.C);
    // The high half of t as a double (exact: it is below 2^31), times 2^32 / m, rounded down.
    const __m256d high = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(t, 32), k.magicBits)), k.magic);
    const __m256d qd = _mm256_round_pd(_mm256_mul_pd(high, k.inverse), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256i q = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(qd, k.magic)), k.magicBits);
    // q < 2^32, so q * m is the products of q with m's halves.
    const __m256i qm = _mm256_add_epi64(_mm256_mul_epu32(q, k.m), _mm256_slli_epi64(_mm256_mul_epu32(q, k.mHigh), 32));
    const __m256i r = _mm256_sub_epi64(t, qm);
    // r >= m, unsigned: r may pass 2^63 where m does 2^62.
    const __m256i over = _mm256_cmpgt_epi64(_mm256_xor_si256(r, k.sign), k.mLess1Signed);
    return _mm256_sub_epi64(r, _mm256_and_si256(over, k.m));
}

MORVILAN_AVX2 inline void load_states(const State* s, __m256i& x, __m256i& y) {
    x = _mm256_setr_epi64x(std::int64_t(s[0].x), std::int64_t(s[1].x), std::int64_t(s[2].x), std::int64_t(s[3].x));
    y = _mm256_setr_epi64x(std::int64_t(s[0].y), std::int64_t(s[1].y), std::int64_t(s[2].y), std::int64_t(s[3].y));
}

MORVILAN_AVX2 inline void store_states(State* s, __m256i x, __m256i y) {
    alignas(32) std::uint64_t xs[4], ys[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ys), y);
    for (int i = 0; i < 4; ++i) s[i] = {xs[i], ys[i]};
}

MORVILAN_AVX2 void block_sums_half(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums) {
    const Constants k = constants(rc);
    // The capped sum is at most 2^62 and a term below 2^63: their sum cannot
    // wrap, and is capped again where it reaches 2^62 (unsigned).
    const __m256i cap = _mm256_set1_epi64x(std::int64_t(kSumCap));
    const __m256i capLess1Signed = _mm256_set1_epi64x(std::int64_t((kSumCap - 1) ^ kSign));
    __m256i x[kSumVectors], y[kSumVectors], s[kSumVectors];
    for (int v = 0; v < kSumVectors; ++v) {
        load_states(states + 4 * v, x[v], y[v]);
        s[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + 4 * v));
    }
    for (Position j = 0; j < steps; ++j)
        for (int v = 0; v < kSumVectors; ++v) {
            const __m256i t = next_term(x[v], y[v], k);
            x[v] = y[v];
            y[v] = t;
            const __m256i sum = _mm256_add_epi64(s[v], t);
            s[v] = _mm256_blendv_epi8(sum, cap, _mm256_cmpgt_epi64(_mm256_xor_si256(sum, k.sign), capLess1Signed));
        }
    for (int v = 0; v < kSumVectors; ++v) {
        store_states(states + 4 * v, x[v], y[v]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * v), s[v]);
    }
}

MORVILAN_AVX2 void block_prefix_half(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums,
                                    Value* peaks) {
    const Constants k = constants(rc);
    __m256i x[kSumVectors], y[kSumVectors], s[kSumVectors], peak[kSumVectors];
    for (int v = 0; v < kSumVectors; ++v) {
        load_states(states + 4 * v, x[v], y[v]);
        s[v] = _mm256_setzero_si256();
        peak[v] = _mm256_set1_epi64x(INT64_MIN);
    }
    for (Position j = 0; j < steps; ++j)
        for (int v = 0; v < kSumVectors; ++v) {
            const __m256i t = next_term(x[v], y[v], k);
            x[v] = y[v];
            y[v] = t;
            s[v] = _mm256_add_epi64(s[v], t);
            peak[v] = _mm256_blendv_epi8(peak[v], s[v], _mm256_cmpgt_epi64(s[v], peak[v]));
        }
    for (int v = 0; v < kSumVectors; ++v) {
        store_states(states + 4 * v, x[v], y[v]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * v), s[v]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(peaks + 4 * v), peak[v]);
    }
}

// The window search's terms: states in integers.
struct IntTerms {
    using V = __m256i;
    Constants k;
    MORVILAN_AVX2 void load(const State* s, V& x, V& y) const { load_states(s, x, y); }
    MORVILAN_AVX2 void store(State* s, V x, V y) const { store_states(s, x, y); }
    MORVILAN_AVX2 V next_term(V x, V y) const { return morvilan::next_term(x, y, k); }
    MORVILAN_AVX2 __m256i as_int(V t) const { return t; }
    MORVILAN_AVX2 static V select(V a, V b, __m256i mask) { return _mm256_blendv_epi8(a, b, mask); }
};

#define MORVILAN_LANES_TARGET MORVILAN_AVX2
#include "arch/lane_search_body.h"

}  // namespace

MORVILAN_AVX2 void lane_search_int_avx2(const Recurrence& rc, Lane* lanes, Position n, Value total) {
    lane_search(IntTerms{constants(rc)}, lanes, n, total);
}

void block_sums_int_avx2(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums) {
    for (int h = 0; h < kSumLanes; h += kHalf) block_sums_half(rc, states + h, steps, sums + h);
}

void block_prefix_int_avx2(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums, Value* peaks) {
    for (int h = 0; h < kSumLanes; h += kHalf) block_prefix_half(rc, states + h, steps, sums + h, peaks + h);
}

}  // namespace morvilan
