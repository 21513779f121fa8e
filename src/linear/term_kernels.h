// The fast engine's inner loops, in the class where term k >= 3 is exactly
// (A*x + B*y + C) mod m. Each kernel runs kGroup independent lanes side by side
// so that their divisions overlap; the vector versions take the remainders in
// double precision, which is exact when every dividend is below 2^53 and m at
// most 2^52, or, past that, in 64-bit integers from a quotient estimated in
// double precision, exact for m past 2^33 (see term_kernels_int_avx2.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/params.h"
#include "linear/skip_ahead.h"

namespace morvilan {

inline constexpr int kGroup = 16;     // lanes of the window search
inline constexpr int kSumLanes = 64;  // lanes of the block sums
// Sums saturate here: a total at or above it leaves the fast engine's class.
inline constexpr std::uint64_t kSumCap = std::uint64_t(1) << 62;

struct Recurrence {
    std::uint64_t A, B, C, m;
    std::uint64_t step(std::uint64_t x, std::uint64_t y) const { return (A * x + B * y + C) % m; }
    State advance(State s) const { return {s.y, step(s.x, s.y)}; }
};

inline std::uint64_t add_capped(std::uint64_t sum, std::uint64_t term) {
    // sum <= 2^62 and term < 2^63, so the addition itself cannot wrap.
    const std::uint64_t s = sum + term;
    return s < kSumCap ? s : kSumCap;
}

// One lane of the window search: left edges l..lend, the right edge r, and the
// sum of terms l..r. It records the shortest r - l whose doubled sum reaches
// the total, the earliest one on ties.
struct Lane {
    State left;   // state before term l
    State right;  // state before term r + 1
    Position l, lend, r;
    Value sum;
    Position bestLen, bestL;
};

// Advances each of kSumLanes states by `steps` terms and adds those terms to
// sums[i], capped at kSumCap.
void block_sums_scalar(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums);
// Moves the edges of kGroup lanes until every lane has passed its lend.
void lane_search_scalar(const Recurrence& rc, Lane* lanes, Position n, Value total);

// Advances each of kSumLanes states by `steps` terms; sums[i] is the wrapping
// sum of those terms and peaks[i] the largest of its running sums (meaningful
// where the running sums do not wrap).
void block_prefix_scalar(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums, Value* peaks);

bool avx2_available();
void block_prefix_avx2(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums, Value* peaks);
void block_sums_avx2(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums);
void lane_search_avx2(const Recurrence& rc, Lane* lanes, Position n, Value total);

// Remainders in integers: where m > 2^33 and A, B < 2^32, which every input
// of the class with m > 2^52 meets.
bool int_kernels_exact(std::uint64_t A, std::uint64_t B, std::uint64_t m);
void block_prefix_int_avx2(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums, Value* peaks);
void block_sums_int_avx2(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums);
void lane_search_int_avx2(const Recurrence& rc, Lane* lanes, Position n, Value total);

bool avx512_available();
void block_prefix_avx512(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums, Value* peaks);
void block_sums_avx512(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums);

// The kernels of one width. The vector ones need every dividend below 2^53.
enum class KernelWidth { portable, avx2, avx512 };

struct KernelSet {
    KernelWidth width;
    // Whether the remainders are taken in integers (the portable kernels and
    // the AVX2 ones past the doubles' range): lanes side by side are then a
    // few times the speed of one chain of divisions, not more.
    bool integer;
    void (*sums)(const Recurrence&, State*, Position, std::uint64_t*);
    void (*prefix)(const Recurrence&, State*, Position, std::uint64_t*, Value*);
    void (*lanes)(const Recurrence&, Lane*, Position, Value);
};

// The widest kernels this processor runs for rc, no wider than `widest`: those
// on doubles where they are exact, else the AVX2 ones on integers where those
// are, else the portable ones.
KernelSet pick_kernels(const Recurrence& rc, bool doublesExact, KernelWidth widest = KernelWidth::avx512);

}  // namespace morvilan
