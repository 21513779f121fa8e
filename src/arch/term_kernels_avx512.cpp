// AVX-512 kernels: eight lanes a vector, all 64 lanes in the 32 registers, so
// that enough independent chains hide each term's latency. Remainders in double
// precision, exact under the same bounds as the AVX2 kernels (m <= 2^52, every
// dividend t below 2^53): q = t * (1/m) rounded to the nearest whole number is
// floor(t / m) or one above, so t - q*m lies in (-m, m) and one correction
// gives t mod m.
#include <immintrin.h>

// GCC 12's AVX-512 headers start some intrinsics from an undefined vector,
// which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <climits>

#include "linear/term_kernels.h"

#define MORVILAN_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,fma")))

namespace morvilan {

bool avx512_available() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}

namespace {

constexpr int kSumVectors = kSumLanes / 8;

struct Constants {
    __m512d A, B, C, m, inv, zero, magic;
};

constexpr double kMagic = 4503599627370496.0;  // 2^52: adding it rounds to a whole number
constexpr std::uint64_t kMagicBits = std::uint64_t(0x433) << 52;  // its bits; a whole v < 2^52 plus it has v as low bits

MORVILAN_AVX512 inline Constants constants(const Recurrence& rc) {
    return {_mm512_set1_pd(double(rc.A)), _mm512_set1_pd(double(rc.B)), _mm512_set1_pd(double(rc.C)),
            _mm512_set1_pd(double(rc.m)), _mm512_set1_pd(1.0 / double(rc.m)), _mm512_setzero_pd(),
            _mm512_set1_pd(kMagic)};
}

// The next term of eight lanes whose states are (x, y).
MORVILAN_AVX512 inline __m512d next_term(__m512d x, __m512d y, const Constants& k) {
    const __m512d t = _mm512_fmadd_pd(k.A, x, _mm512_fmadd_pd(k.B, y, k.C));
    const __m512d q = _mm512_sub_pd(_mm512_fmadd_pd(t, k.inv, k.magic), k.magic);
    const __m512d r = _mm512_fnmadd_pd(q, k.m, t);
    return _mm512_mask_add_pd(r, _mm512_cmp_pd_mask(r, k.zero, _CMP_LT_OQ), r, k.m);
}

MORVILAN_AVX512 inline __m512d load(const State* s, std::uint64_t State::*field) {
    alignas(64) std::uint64_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = s[i].*field;
    return _mm512_cvtepu64_pd(_mm512_load_si512(v));
}

MORVILAN_AVX512 inline void store_states(State* s, __m512d x, __m512d y) {
    alignas(64) std::uint64_t xs[8], ys[8];
    _mm512_store_si512(xs, _mm512_cvtpd_epu64(x));
    _mm512_store_si512(ys, _mm512_cvtpd_epu64(y));
    for (int i = 0; i < 8; ++i) s[i] = {xs[i], ys[i]};
}

}  // namespace

MORVILAN_AVX512 void block_sums_avx512(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums) {
    const Constants k = constants(rc);
    const __m512i cap = _mm512_set1_epi64(std::int64_t(kSumCap));
    __m512d x[kSumVectors], y[kSumVectors];
    __m512i s[kSumVectors];
    for (int v = 0; v < kSumVectors; ++v) {
        x[v] = load(states + 8 * v, &State::x);
        y[v] = load(states + 8 * v, &State::y);
        s[v] = _mm512_loadu_si512(sums + 8 * v);
    }
    // Terms are below 2^52: 512 of them added to a capped sum stay below 2^63.
    for (Position done = 0; done < steps;) {
        const Position chunk = steps - done < 512 ? steps - done : 512;
        // Each term is added as the bits of t + 2^52, and chunk times those of
        // 2^52 taken back at the end of the chunk.
        for (Position j = 0; j < chunk; ++j)
            for (int v = 0; v < kSumVectors; ++v) {
                const __m512d t = next_term(x[v], y[v], k);
                x[v] = y[v];
                y[v] = t;
                s[v] = _mm512_add_epi64(s[v], _mm512_castpd_si512(_mm512_add_pd(t, k.magic)));
            }
        const __m512i offset = _mm512_set1_epi64(std::int64_t(kMagicBits * std::uint64_t(chunk)));
        for (int v = 0; v < kSumVectors; ++v) s[v] = _mm512_min_epu64(_mm512_sub_epi64(s[v], offset), cap);
        done += chunk;
    }
    for (int v = 0; v < kSumVectors; ++v) {
        store_states(states + 8 * v, x[v], y[v]);
        _mm512_storeu_si512(sums + 8 * v, s[v]);
    }
}

MORVILAN_AVX512 void block_prefix_avx512(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums,
                                         Value* peaks) {
    const Constants k = constants(rc);
    __m512d x[kSumVectors], y[kSumVectors];
    __m512i s[kSumVectors], peak[kSumVectors];
    for (int v = 0; v < kSumVectors; ++v) {
        x[v] = load(states + 8 * v, &State::x);
        y[v] = load(states + 8 * v, &State::y);
        s[v] = _mm512_setzero_si512();
        peak[v] = _mm512_set1_epi64(INT64_MIN);
    }
    for (Position j = 0; j < steps; ++j)
        for (int v = 0; v < kSumVectors; ++v) {
            const __m512d t = next_term(x[v], y[v], k);
            x[v] = y[v];
            y[v] = t;
            s[v] = _mm512_add_epi64(s[v], _mm512_cvtpd_epi64(t));
            peak[v] = _mm512_max_epi64(peak[v], s[v]);
        }
    for (int v = 0; v < kSumVectors; ++v) {
        store_states(states + 8 * v, x[v], y[v]);
        _mm512_storeu_si512(sums + 8 * v, s[v]);
        _mm512_storeu_si512(peaks + 8 * v, peak[v]);
    }
}

}  // namespace morvilan
