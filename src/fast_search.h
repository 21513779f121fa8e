// The fast engine. For n >= 2 non-negative terms that never wrap, the answer is the
// earliest of the shortest windows whose doubled sum reaches the total, or (n, 0)
// when the total is 0; this engine finds it in parallel, from checkpoints.
#pragma once

#include <optional>

#include "params.h"

namespace morvilan {

struct FastOptions {
    int threads = 0;                  // 0: the CPUs this process may run on (one for small n)
    Position maxBlocks = 1 << 15;     // checkpoints: at most this many blocks
    Position minBlock = 64;           // and no block shorter than this
    bool allowAvx2 = true;            // false: the portable kernels only
};

// The answer, or nothing when the input is outside the class (then the
// reference engine's answer is the one to give).
std::optional<Answer> fast_search(const Params& p, const FastOptions& options = {});

}  // namespace morvilan
