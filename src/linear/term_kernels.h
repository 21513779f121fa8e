// The fast engine's inner loops, in the class where term k >= 3 is exactly
// (A*x + B*y + C) mod m. Each kernel runs kGroup independent lanes side by side
// so that their divisions overlap; the vector versions take the remainders in
// double precision, which is exact when every dividend is below 2^53 and m at
// most 2^52.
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

bool avx512_available();
void block_prefix_avx512(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums, Value* peaks);
void block_sums_avx512(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums);

// The kernels of one width. The vector ones need every dividend below 2^53.
enum class KernelWidth { portable, avx2, avx512 };

struct KernelSet {
    KernelWidth width;
    void (*sums)(const Recurrence&, State*, Position, std::uint64_t*);
    void (*prefix)(const Recurrence&, State*, Position, std::uint64_t*, Value*);
    void (*lanes)(const Recurrence&, Lane*, Position, Value);
};

// The widest kernels this processor runs, no wider than `widest`; the portable
// ones unless the doubles are exact.
KernelSet pick_kernels(bool doublesExact, KernelWidth widest = KernelWidth::avx512);

}  // namespace morvilan
