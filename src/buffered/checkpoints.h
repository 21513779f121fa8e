// The reference totals pass, leaving a checkpoint before every segment of
// `segment` terms: the generator state there and the (wrapping) sum of the
// terms before it. Any stretch of the sequence can be regenerated from the
// nearest checkpoint, with its prefix sums.
#pragma once

#include <vector>

#include "core/params.h"

namespace morvilan {

// A generator state before a position: (term(p-2), term(p-1)); fresh for p <= 3.
struct PlainState {
    Value x, y;
};

struct Checkpoint {
    PlainState state;  // before term j*segment + 1
    Value prefix;      // sum of terms 1..j*segment
    Value peak;        // the largest sum of terms 1..k for k in this segment
};

struct Checkpoints {
    Position segment = 0;
    std::vector<Checkpoint> at;
    Value total = 0;  // the totals pass's total: a0 + a1 + terms 3..n
    // Every prefix sum lies within +-2^61: then no doubled difference of two
    // of them wraps, and prefix sums compare as plain integers.
    bool small = false;
    // Set for the segments whose peak is only a bound above it (none if empty).
    std::vector<bool> roughPeaks;
    bool peak_exact(std::size_t j) const { return roughPeaks.empty() || !roughPeaks[j]; }
};

// Needs n >= 2 and segment >= 2.
Checkpoints totals_with_checkpoints(const Params& p, Position segment);

// The sum of terms 1..r, for r at a segment's end or r = n.
inline Value prefix_at(const Checkpoints& c, Position r, Position n) {
    return r == n ? c.total : c.at[std::size_t(r / c.segment)].prefix;
}

// The generator state that next(pos, ...) then advances to term pos (pos >= 1):
// from the checkpoint at or before pos, stepped on to pos - 1.
PlainState state_before(const Params& p, const Checkpoints& c, Position pos);

// The same, with the (wrapping) sum of terms 1..pos - 1.
struct StateAndSum {
    PlainState state;
    Value sum;
};
StateAndSum state_and_sum_before(const Params& p, const Checkpoints& c, Position pos);

// Twice the (wrapping) sum of terms l..r, r < n, as the walk keeps it.
std::uint64_t twice_window_sum(const StateAndSum& beforeL, const StateAndSum& beforeNextR);
std::uint64_t twice_window_sum(const Params& p, const Checkpoints& c, Position l, Position r);

// Segment j term by term from `s`, the state before its first term (positions
// 1 and 2 give a0 and a1), which it leaves as the state after the segment: the
// segment's sum and its largest and least prefix sums, all counted from its
// start.
struct SegmentSums {
    Value sum, peak, least;
};
SegmentSums sum_segment(const Params& p, Position segment, Position j, PlainState& s);

// Whether no prefix sum can leave +-2^61, from a bound: |a0| + |a1| and n - 2
// terms below m in magnitude.
bool prefix_sums_small(const Params& p, std::uint64_t m);

}  // namespace morvilan
