/*
 * Portable kernels in 64-bit integers, and the choice between them and the vector ones. The block
 * kernels work on local copies of the lanes, step them all once per term and write back at the
 * end. The window search instead moves one edge of each unfinished lane per round, so lanes finish
 * at different times.
 */
#include "linear/term_kernels.h"

#include <climits>

namespace morvilan {

void block_sums_scalar(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums) {
    State s[kSumLanes];
    std::uint64_t acc[kSumLanes];
    for (int i = 0; i < kSumLanes; ++i) s[i] = states[i], acc[i] = sums[i];
    for (Position k = 0; k < steps; ++k)
        for (int i = 0; i < kSumLanes; ++i) {
            s[i] = rc.advance(s[i]);
            acc[i] = add_capped(acc[i], s[i].y);
        }
    for (int i = 0; i < kSumLanes; ++i) states[i] = s[i], sums[i] = acc[i];
}

void block_prefix_scalar(const Recurrence& rc, State* states, Position steps, std::uint64_t* sums, Value* peaks) {
    State s[kSumLanes];
    std::uint64_t acc[kSumLanes];
    Value peak[kSumLanes];
    // Sums restart at 0 here, while block_sums_scalar adds to those passed in. The first running
    // sum replaces INT64_MIN, so a peak never counts the empty sum.
    for (int i = 0; i < kSumLanes; ++i) s[i] = states[i], acc[i] = 0, peak[i] = INT64_MIN;
    for (Position k = 0; k < steps; ++k)
        for (int i = 0; i < kSumLanes; ++i) {
            s[i] = rc.advance(s[i]);
            acc[i] += s[i].y;
            peak[i] = Value(acc[i]) > peak[i] ? Value(acc[i]) : peak[i];
        }
    for (int i = 0; i < kSumLanes; ++i) states[i] = s[i], sums[i] = acc[i], peaks[i] = peak[i];
}

namespace {

// One step of one lane: grow the right edge while the doubled sum is short of
// the total, otherwise record the window and drop the left edge.
inline bool lane_step(const Recurrence& rc, Lane& a, Position n, Value total) {
    if (a.l > a.lend) return false;
    const bool reaches = a.sum + a.sum >= total;
    if (a.r < n && !reaches) {
        a.right = rc.advance(a.right);
        a.sum += Value(a.right.y);
        ++a.r;
    } else {
        // With terms 3, 1, 4 and total 8, window 1..2 (sum 4) is recorded with length 1; window
        // 2..3 ties, and the strict comparison keeps the earlier one.
        if (reaches && a.r - a.l < a.bestLen) a.bestLen = a.r - a.l, a.bestL = a.l;
        // left is the state before term l, so advancing it yields the very term to subtract.
        a.left = rc.advance(a.left);
        a.sum -= Value(a.left.y);
        ++a.l;
    }
    return true;
}

}  // namespace

void lane_search_scalar(const Recurrence& rc, Lane* lanes, Position n, Value total) {
    for (bool active = true; active;) {
        active = false;
        // The |= does not short-circuit, so each lane steps in each round.
        for (int i = 0; i < kGroup; ++i) active |= lane_step(rc, lanes[i], n, total);
    }
}

KernelSet pick_kernels(const Recurrence& rc, bool doublesExact, KernelWidth widest) {
    const KernelSet portable{KernelWidth::portable, true, block_sums_scalar, block_prefix_scalar, lane_search_scalar};
    if (widest == KernelWidth::portable || !avx2_available()) return portable;
    // Past the doubles' range the choice stops at AVX2, even when `widest` allows more.
    if (!doublesExact)
        return int_kernels_exact(rc.A, rc.B, rc.m)
                   ? KernelSet{KernelWidth::avx2, true, block_sums_int_avx2, block_prefix_int_avx2, lane_search_int_avx2}
                   : portable;
    // The window search gains nothing from wider vectors: its lanes wait on
    // their own edges, not on the arithmetic.
    if (widest == KernelWidth::avx512 && avx512_available())
        return {KernelWidth::avx512, false, block_sums_avx512, block_prefix_avx512, lane_search_avx2};
    return {KernelWidth::avx2, false, block_sums_avx2, block_prefix_avx2, lane_search_avx2};
}

}  // namespace morvilan
