// The runs of segments whose sign pairs stay apart, with AVX2: a segment's
// four runs are the four 64-bit lanes of its vectors (signs as masks, sums),
// so that a term of all four is one division of the shared residue and about
// a dozen vector instructions; up to four segments go side by side. Whether
// two live runs have come to the same signs is a table lookup of the signs'
// and the live lanes' bits.
#include <immintrin.h>

#include <array>

#include "signed/apart_runs.h"

#define MORVILAN_AVX2 __attribute__((target("avx2")))

namespace morvilan {

bool apart_steps_avx2_available() { return __builtin_cpu_supports("avx2"); }

namespace {

using U = std::uint64_t;

// Bit key of the table: lanes' older signs (bits 0-3), newer signs (4-7), live lanes (8-11).
constexpr std::array<bool, 4096> meeting_table() {
    std::array<bool, 4096> meet{};
    for (unsigned key = 0; key < 4096; ++key)
        for (unsigned a = 0; a < 4; ++a)
            for (unsigned b = a + 1; b < 4; ++b) {
                const bool live = (key >> (8 + a) & 1u) && (key >> (8 + b) & 1u);
                const bool same = (key >> a & 1u) == (key >> b & 1u) && (key >> (4 + a) & 1u) == (key >> (4 + b) & 1u);
                meet[key] = meet[key] || (live && same);
            }
    return meet;
}
constexpr std::array<bool, 4096> kMeeting = meeting_table();

struct Lanes {
    __m256i prefix, trough, late, sx, sy, live;
};

MORVILAN_AVX2 inline __m256i load(const void* at) { return _mm256_loadu_si256(static_cast<const __m256i*>(at)); }
MORVILAN_AVX2 inline void store(void* at, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(at), v); }
MORVILAN_AVX2 inline unsigned bits(__m256i v) { return unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(v))); }

MORVILAN_AVX2 inline __m256i live_lanes(unsigned alive) {
    return _mm256_set_epi64x(-Value(alive >> 3 & 1u), -Value(alive >> 2 & 1u), -Value(alive >> 1 & 1u), -Value(alive & 1u));
}

}  // namespace

MORVILAN_AVX2 Position apart_steps_avx2(const ApartConstants& k, ApartRuns* segments, int count, Position from,
                                        Position to) {
    const __m256i mA = _mm256_set1_epi64x(Value(k.m * k.A)), mB = _mm256_set1_epi64x(Value(k.m * k.B));
    const __m256i m = _mm256_set1_epi64x(Value(k.m)), zero = _mm256_setzero_si256();
    std::array<Lanes, 4> lanes;
    std::array<U, 4> x{}, y{};
    for (int g = 0; g < count; ++g) {
        const ApartRuns& s = segments[g];
        lanes[std::size_t(g)] = {load(s.prefix), load(s.trough), load(s.latePeak), load(s.sx), load(s.sy), live_lanes(s.alive)};
        x[std::size_t(g)] = s.x, y[std::size_t(g)] = s.y;
    }
    Position t = from;
    while (t < to) {
        bool meet = false;
        for (std::size_t g = 0; g < std::size_t(count); ++g) {
            Lanes& l = lanes[g];
            const auto [residue, d] = next_residue(k, x[g], y[g]);
            const __m256i nonzero = _mm256_set1_epi64x(-Value(residue != 0));  // a residue of 0 has sign +
            const __m256i dividend = _mm256_sub_epi64(
                _mm256_sub_epi64(_mm256_set1_epi64x(Value(d)), _mm256_and_si256(mA, l.sx)), _mm256_and_si256(mB, l.sy));
            const __m256i negative = _mm256_and_si256(_mm256_cmpgt_epi64(zero, dividend), nonzero);
            const __m256i term = _mm256_sub_epi64(_mm256_set1_epi64x(Value(residue)), _mm256_and_si256(m, negative));
            l.sx = l.sy, l.sy = negative;
            l.prefix = _mm256_add_epi64(l.prefix, _mm256_and_si256(term, l.live));
            l.trough = _mm256_blendv_epi8(l.trough, l.prefix, _mm256_cmpgt_epi64(l.trough, l.prefix));
            l.late = _mm256_blendv_epi8(l.late, l.prefix, _mm256_and_si256(_mm256_cmpgt_epi64(l.prefix, l.late), l.live));
            meet = meet || kMeeting[bits(l.sx) | bits(l.sy) << 4 | bits(l.live) << 8];
        }
        ++t;
        if (meet) break;
    }
    for (int g = 0; g < count; ++g) {
        ApartRuns& s = segments[g];
        const Lanes& l = lanes[std::size_t(g)];
        store(s.prefix, l.prefix), store(s.trough, l.trough), store(s.latePeak, l.late), store(s.sx, l.sx), store(s.sy, l.sy);
        s.x = x[std::size_t(g)], s.y = y[std::size_t(g)];
    }
    return t;
}

}  // namespace morvilan
