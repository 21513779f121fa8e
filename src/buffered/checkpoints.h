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

}  // namespace morvilan
