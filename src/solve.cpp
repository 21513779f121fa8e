#include "solve.h"

#include "buffered/buffered_search.h"
#include "linear/fast_search.h"
#include "periodic/periodic_search.h"
#include "signed/signed_checkpoints.h"
#include "core/plain_search.h"
#include "wrapping/wrapping_total.h"
#include "wrapping/wrapping_walk.h"

namespace morvilan {

namespace {

// Below this length the plain steps finish before any engine's setup would.
constexpr Position kShort = 2048;

// How far cycle detection looks, as n divided by this. Where dividends may
// wrap, nothing places the generator: the buffered engine's totals pass is one
// chain of n divisions on any number of cores. Looking for a repeat as long as
// the periodic engine takes (n/256 terms) then costs n/64 steps, under 2% of
// that pass, and finds repeats that small divisors make often; elsewhere the
// faster engines keep the look to n/2048 steps.
//
// Below 2^16 terms, where the faster engines are at most a few times the
// reference's speed, the periodic engine is tried from kShort on, looking
// n/128 steps (enough for every repeat it takes: n/64 found none more on 120
// random inputs). On one core, of 120 random inputs at n = 2000 to 63000 with
// small constants, 71 then ran at 8.3 to 3500 times the reference's speed
// instead of 0.98 to 9.7 times; where no repeat is found the look costs 0.1
// to 0.3% of the reference's steps (medians of 2001 alternating runs).
constexpr Position kLongSequence = Position(1) << 16;
std::uint64_t repeat_look(const Params& p) {
    if (p.n < kLongSequence) return 128;
    return p.D != 0 && !dividends_never_wrap(p) ? 64 : PeriodicOptions{}.detectDivisor;
}

}  // namespace

Answer solve(const Params& p) {
    if (p.n < kShort) return plain_search(p);
    const PeriodicOptions repeats{.minLength = kShort, .detectDivisor = repeat_look(p)};
    if (const std::optional<Answer> periodic = periodic_search(p, repeats)) return *periodic;
    if (fast_search_worth_trying(p))
        if (const std::optional<Answer> fast = fast_search(p)) return *fast;
    // Without a division the walk's own steps are cheap, and the buffered
    // engine's term streams cost more than they save; the total needs no pass.
    if (p.D == 0) return wrapping_walk(p, wrapping_total(p));
    return buffered_search(p);
}

}  // namespace morvilan
