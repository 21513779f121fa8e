// The inputs the fast engine takes: n >= 2, A, B, C >= 0, D neither 0 nor the
// most negative value, A*(m-1) + B*(m-1) + C < 2^63 with m = |D|, terms 3 and 4
// (as the reference steps make them) not negative, and a0, a1 >= -2^60. Then
// every term from 3 on lies in [0, m), no product or sum wraps from term 5 on,
// and term k >= 5 is (A*x + B*y + C) mod m exactly. a0 and a1 may be negative.
#pragma once

#include <cstdint>
#include <optional>

#include "core/params.h"

namespace morvilan {

struct Modulus {
    std::uint64_t m;  // |D|
    // m <= 2^52 and every dividend A*x + B*y + C with x, y < m stays below 2^53
    // (2^52 for m = 1): a remainder taken in double precision is then exact.
    bool doubles_exact;
};

std::optional<Modulus> fast_class(const Params& p);

// Terms 3 and 4 as the reference steps make them (whatever n is).
struct LeadingTerms {
    Value t3, t4;
};
LeadingTerms leading_terms(const Params& p);

// The step alone: A, B, C >= 0, D neither 0 nor the most negative value, and
// A*X + B*X + C < 2^63 with X = max(largest, |D| - 1). Then from any two terms
// in [0, X] on, no product or sum wraps and every term is (A*x + B*y + C) mod |D|.
std::optional<Modulus> linear_step(const Params& p, std::uint64_t largest);

}  // namespace morvilan
