// Where a sequence starts to repeat. The generator's whole state is its last two
// terms, so once a state comes back every later term repeats with it.
#pragma once

#include <cstdint>
#include <optional>

#include "core/params.h"

namespace morvilan {

struct Cycle {
    // From `settled` on, terms, generator states and prefix-sum steps repeat:
    // term(k + period) = term(k) for k >= settled - 2, the generator ready to
    // make term k (k >= settled) is the one ready to make term k + period, and
    // the sum of terms 1..k grows by one period's sum from k to k + period for
    // k >= settled - 3. settled is at least 3.
    Position settled;
    Position period;
};

// Brent's cycle detection on the generator state, from (a0, a1) on, with at
// most `budget` steps in all; nothing when the states have not repeated by then.
std::optional<Cycle> find_cycle(const Params& p, std::uint64_t budget);

}  // namespace morvilan
