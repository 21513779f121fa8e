// The totals pass where every term from the fifth on has one sign (see
// one_sign_of_terms): each term is its residue modulo m = |D|, or for
// terms not positive that residue less m (a residue of 0 is the term 0),
// and the residues follow (A*x + B*y + C) mod m, a linear map that a matrix
// power places anywhere. So every segment's first state is known at once and
// the segments are summed side by side, exactly: in 128 bits, which the walk
// in bands needs (the sums themselves may wrap many times over).
#pragma once

#include <optional>
#include <vector>

#include "buffered/checkpoints.h"
#include "core/params.h"

namespace morvilan {

__extension__ typedef __int128 ExactSum;

struct OneSignCheckpoints {
    Checkpoints c;  // as totals_with_checkpoints makes them
    // exact[j]: the sum of the terms before segment j, for j = 0 .. K (the last all n).
    std::vector<ExactSum> exact;
};

// The sign of every term from the fifth on (or 0): +1 or -1 for signed
// remainders whose dividends never wrap and always have C's sign,
// |C| > (|A| + |B|)(m - 1) with m = |D| >= 2, or where A, B >= 0 and C and
// terms 3 and 4 share a sign (or are 0); 0 for any other input.
int one_sign_of_terms(const Params& p);

// Nothing where the input is not of that kind, or segment < 8, n < 5.
std::optional<OneSignCheckpoints> one_sign_checkpoints(const Params& p, Position segment, int threads);

}  // namespace morvilan
