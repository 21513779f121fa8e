// The totals pass in parallel, for inputs whose terms from 3 on never wrap and
// never go negative: A, B, C >= 0, D neither 0 nor the most negative value,
// terms 3 and 4 >= 0, and A*(m-1) + B*(m-1) + C < 2^63 with m = |D|. From term
// 5 on each term is (A*x + B*y + C) mod m, a linear map of (x, y, 1), so every
// segment's first state comes from a matrix power and segments are summed side
// by side. The checkpoints are those of totals_with_checkpoints; only `small`
// is decided from a bound, so it may be false where the sequential pass finds
// it true.
#pragma once

#include <optional>

#include "buffered/checkpoints.h"
#include "core/params.h"

namespace morvilan {

// Nothing when the input is not of that kind (or segment < 4, n < 5).
std::optional<Checkpoints> linear_checkpoints(const Params& p, Position segment, int threads, bool allowAvx2 = true);

}  // namespace morvilan
