// The totals pass in parallel for signed remainders whose dividends never wrap:
// D neither 0 nor the most negative value and |A|*(m-1) + |B|*(m-1) + |C| < 2^63
// with m = |D|. From term 5 on every term then has |term| < m, and its residue
// modulo m follows (A*x + B*y + C) mod m, a linear map that a matrix power
// places anywhere. A term is its residue, or the residue minus m where its
// dividend is negative, which the two terms before decide: each segment is
// summed from all four sign pairs it may start with (they mostly merge within
// a few terms), and the segments are then chained, each picking the pair the
// one before ends with. Checkpoints as totals_with_checkpoints makes them,
// except that each peak is an upper bound, and `small` is decided from bounds:
// the runs' own least and largest sums where no bound of them can wrap, else
// the input's.
#pragma once

#include <optional>

#include "buffered/checkpoints.h"
#include "core/params.h"

namespace morvilan {

// Whether the input is of that kind: D neither 0 nor the most negative value,
// and no dividend can wrap.
bool dividends_never_wrap(const Params& p);

// v's residue modulo m, for |v| < m.
std::uint64_t residue(Value v, std::uint64_t m);

// Nothing when the input is not of that kind (or segment < 4, n < 5), or, with
// `sample`, fewer than eight threads and n below 2^26, when the sign pairs of
// sampled segments mostly stay apart past their first terms.
std::optional<Checkpoints> signed_checkpoints(const Params& p, Position segment, int threads, bool sample = true);

}  // namespace morvilan
