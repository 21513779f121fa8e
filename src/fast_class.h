// The inputs the fast engine takes: n >= 2, a0, a1, A, B, C >= 0, D neither 0 nor
// the most negative value, and A*X + B*X + C < 2^63 with X = max(a0, a1, |D| - 1).
// There no product or sum wraps and term k >= 3 is (A*x + B*y + C) mod |D| exactly.
#pragma once

#include <cstdint>
#include <optional>

#include "params.h"

namespace morvilan {

struct Modulus {
    std::uint64_t m;  // |D|
    // Every dividend A*x + B*y + C with x, y < m stays below 2^52, and so does m:
    // a remainder taken in double precision is then exact.
    bool doubles_exact;
};

std::optional<Modulus> fast_class(const Params& p);

// The step alone: A, B, C >= 0, D neither 0 nor the most negative value, and
// A*X + B*X + C < 2^63 with X = max(largest, |D| - 1). Then from any two terms
// in [0, X] on, no product or sum wraps and every term is (A*x + B*y + C) mod |D|.
std::optional<Modulus> linear_step(const Params& p, std::uint64_t largest);

inline std::uint64_t magnitude(Value v) {
    return v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
}

}  // namespace morvilan
