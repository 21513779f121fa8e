// The doubled prefix sums q(0) .. q(n) of the generator's terms, wrapping: the
// plain running sum that the streams of sums and of their top bits are held to.
#pragma once

#include <cstdint>
#include <vector>

#include "core/params.h"

namespace morvilan::testing_support {

inline std::vector<std::uint64_t> doubled_prefix_sums(const Params& p) {
    std::vector<std::uint64_t> q(std::size_t(p.n) + 1, 0);
    Value x = p.a0, y = p.a1, sum = 0;
    for (Position k = 1; k <= p.n; ++k) {
        sum = wrap_add(sum, next(p, k, x, y));
        q[std::size_t(k)] = 2 * std::uint64_t(sum);
    }
    return q;
}

}  // namespace morvilan::testing_support
