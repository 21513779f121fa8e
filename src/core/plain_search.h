// The reference engine: the totals pass and the two-edge window search, step by step.
// For n >= 2 non-negative terms with a positive total it finds the earliest shortest
// window whose doubled sum reaches the total; for any other input it is the definition.
#pragma once

#include "core/params.h"

namespace morvilan {

// The starting answer (1, n). A negative n keeps only its low 32 bits.
Answer starting_answer(Value n);

// total = a0 + a1 + terms 3..n (term 2 is counted even when n < 2).
Value totals_pass(const Params& p);

// The window search over left edges 1..n.
Answer window_search(const Params& p, Value total);

Answer plain_search(const Params& p);

// With a positive total the right edge never falls behind the left one (an
// empty window's doubled sum, 0, is below the total, so it grows): every record
// has r >= l, and after one of a single term (length 0) none can be shorter.
// The answer is then settled, and a faster walk may stop there.
inline bool answer_settled(Value total, Position bestLen) { return total > 0 && bestLen == 0; }

}  // namespace morvilan
