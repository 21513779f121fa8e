// AVX2 kernels: four lanes a vector, remainders in double precision.
// With m <= 2^52 and every dividend t below 2^53 (and both FMAs that make it
// exact), q = t * (1/m) rounded to the nearest whole number (by adding and
// taking back 2^52 within one FMA) is floor(t / m) or one above: t * (1/m)
// stays below 2^52 and within 0.37 of t / m, since t / m < 2^51.5 unless m is a
// power of two (1 needs t < 2^52), whose inverse is exact. t - q*m is exact
// under FMA and lies in (-m, m), so one correction gives t mod m.
#include <immintrin.h>

#include <climits>

#include "linear/term_kernels.h"

#define MORVILAN_AVX2 __attribute__((target("avx2,fma")))

namespace morvilan {

bool avx2_available() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

namespace {

// The block sums run 32 lanes at a time, all held in the 16 registers' worth of vectors.
constexpr int kVectors = kGroup / 4, kHalf = 32, kSumVectors = kHalf / 4;

struct Constants {
    __m256d A, B, C, m, inv, zero, magic;
    __m256i magicBits;
};

MORVILAN_AVX2 inline Constants constants(const Recurrence& rc) {
    const double magic = 4503599627370496.0;  // 2^52
    return {_mm256_set1_pd(double(rc.A)), _mm256_set1_pd(double(rc.B)), _mm256_set1_pd(double(rc.C)),
            _mm256_set1_pd(double(rc.m)), _mm256_set1_pd(1.0 / double(rc.m)), _mm256_setzero_pd(),
            _mm256_set1_pd(magic), _mm256_castpd_si256(_mm256_set1_pd(magic))};
}

// The next term of four lanes whose states are (x, y).
MORVILAN_AVX2 inline __m256d next_term(__m256d x, __m256d y, const Constants& k) {
    const __m256d t = _mm256_fmadd_pd(k.A, x, _mm256_fmadd_pd(k.B, y, k.C));
    const __m256d q = _mm256_sub_pd(_mm256_fmadd_pd(t, k.inv, k.magic), k.magic);
    const __m256d r = _mm256_fnmadd_pd(q, k.m, t);
    return _mm256_add_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, k.zero, _CMP_LT_OQ), k.m));
}

// A whole double below 2^52 as a 64-bit integer.
MORVILAN_AVX2 inline __m256i to_int(__m256d v, const Constants& k) {
    return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(v, k.magic)), k.magicBits);
}

MORVILAN_AVX2 inline __m256d load_x(const State* s) {
    return _mm256_setr_pd(double(s[0].x), double(s[1].x), double(s[2].x), double(s[3].x));
}
MORVILAN_AVX2 inline __m256d load_y(const State* s) {
    return _mm256_setr_pd(double(s[0].y), double(s[1].y), double(s[2].y), double(s[3].y));
}
MORVILAN_AVX2 inline void store_states(State* s, __m256d x, __m256d y) {
    alignas(32) double xs[4], ys[4];
    _mm256_store_pd(xs, x);
    _mm256_store_pd(ys, y);
    for (int i = 0; i < 4; ++i) s[i] = {std::uint64_t(xs[i]), std::uint64_t(ys[i])};
}

// The window search's terms: states in doubles.
struct DoubleTerms {
    using V = __m256d;
    Constants k;
    MORVILAN_AVX2 void load(const State* s, V& x, V& y) const { x = load_x(s), y = load_y(s); }
    MORVILAN_AVX2 void store(State* s, V x, V y) const { store_states(s, x, y); }
    MORVILAN_AVX2 V next_term(V x, V y) const { return morvilan::next_term(x, y, k); }
    MORVILAN_AVX2 __m256i as_int(V t) const { return to_int(t, k); }
    MORVILAN_AVX2 static V select(V a, V b, __m256i mask) { return _mm256_blendv_pd(a, b, _mm256_castsi256_pd(mask)); }
};

#define MORVILAN_LANES_TARGET MORVILAN_AVX2
#include "arch/lane_search_body.h"

}  // namespace

static MORVILAN_AVX2 void block_sums_half(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums) {
    const Constants k = constants(rc);
    const __m256i cap = _mm256_set1_epi64x(std::int64_t(kSumCap));
    __m256d x[kSumVectors], y[kSumVectors];
    __m256i s[kSumVectors];
    for (int v = 0; v < kSumVectors; ++v) {
        x[v] = load_x(states + 4 * v);
        y[v] = load_y(states + 4 * v);
        s[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + 4 * v));
    }
    // Terms are below 2^52: 512 of them added to a capped sum stay below 2^63.
    for (Position done = 0; done < steps;) {
        const Position chunk = steps - done < 512 ? steps - done : 512;
        // Each term is added as the bits of t + 2^52, and chunk times those of
        // 2^52 taken back at the end of the chunk.
        for (Position j = 0; j < chunk; ++j)
            for (int v = 0; v < kSumVectors; ++v) {
                const __m256d t = next_term(x[v], y[v], k);
                x[v] = y[v];
                y[v] = t;
                s[v] = _mm256_add_epi64(s[v], _mm256_castpd_si256(_mm256_add_pd(t, k.magic)));
            }
        const __m256i offset = _mm256_set1_epi64x(std::int64_t(std::uint64_t(_mm256_extract_epi64(k.magicBits, 0)) *
                                                               std::uint64_t(chunk)));
        for (int v = 0; v < kSumVectors; ++v) {
            s[v] = _mm256_sub_epi64(s[v], offset);
            s[v] = _mm256_blendv_epi8(s[v], cap, _mm256_cmpgt_epi64(s[v], cap));
        }
        done += chunk;
    }
    for (int v = 0; v < kSumVectors; ++v) {
        store_states(states + 4 * v, x[v], y[v]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * v), s[v]);
    }
}

static MORVILAN_AVX2 void block_prefix_half(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums,
                                     Value* peaks) {
    const Constants k = constants(rc);
    __m256d x[kSumVectors], y[kSumVectors];
    __m256i s[kSumVectors], peak[kSumVectors];
    for (int v = 0; v < kSumVectors; ++v) {
        x[v] = load_x(states + 4 * v);
        y[v] = load_y(states + 4 * v);
        s[v] = _mm256_setzero_si256();
        peak[v] = _mm256_set1_epi64x(INT64_MIN);
    }
    for (Position j = 0; j < steps; ++j)
        for (int v = 0; v < kSumVectors; ++v) {
            const __m256d t = next_term(x[v], y[v], k);
            x[v] = y[v];
            y[v] = t;
            s[v] = _mm256_add_epi64(s[v], to_int(t, k));
            peak[v] = _mm256_blendv_epi8(peak[v], s[v], _mm256_cmpgt_epi64(s[v], peak[v]));
        }
    for (int v = 0; v < kSumVectors; ++v) {
        store_states(states + 4 * v, x[v], y[v]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * v), s[v]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(peaks + 4 * v), peak[v]);
    }
}

void block_sums_avx2(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums) {
    for (int h = 0; h < kSumLanes; h += kHalf) block_sums_half(rc, states + h, steps, sums + h);
}

void block_prefix_avx2(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums, Value* peaks) {
    for (int h = 0; h < kSumLanes; h += kHalf) block_prefix_half(rc, states + h, steps, sums + h, peaks + h);
}

MORVILAN_AVX2 void lane_search_avx2(const Recurrence& rc, Lane* lanes, Position n, Value total) {
    lane_search(DoubleTerms{constants(rc)}, lanes, n, total);
}

}  // namespace morvilan
