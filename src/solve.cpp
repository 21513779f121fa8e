#include "solve.h"

#include "buffered/buffered_search.h"
#include "linear/fast_search.h"
#include "periodic/periodic_search.h"
#include "signed/signed_checkpoints.h"
#include "core/plain_search.h"
#include "wrapping/wrapping_total.h"
#include "wrapping/wrapping_walk.h"

namespace morvilan {

// Below this length the plain steps finish before any engine's setup would.
constexpr Position kShort = 2048;

Answer solve(const Params& p) {
    if (p.n < kShort) return plain_search(p);
    if (const std::optional<Answer> periodic = periodic_search(p)) return *periodic;
    if (fast_search_worth_trying(p))
        if (const std::optional<Answer> fast = fast_search(p)) return *fast;
    // Without a division the walk's own steps are cheap, and the buffered
    // engine's term streams cost more than they save; the total needs no pass.
    if (p.D == 0) return wrapping_walk(p, wrapping_total(p));
    // Where dividends may wrap, nothing places the generator: the totals pass
    // is one chain of n divisions on any number of cores. Looking for a repeat
    // as long as the periodic engine takes (n/256 terms) then costs n/64 steps,
    // under 2% of that pass, and finds repeats that small divisors make often.
    if (!dividends_never_wrap(p))
        if (const std::optional<Answer> periodic = periodic_search(p, {.detectDivisor = 64})) return *periodic;
    return buffered_search(p);
}

}  // namespace morvilan
