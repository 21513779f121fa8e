// The searches over the checkpoints for the walk's two ends against a plain
// scan of the prefix sums: the right edge's first grow at left edge 1, and the
// last left edge whose window to n reaches the total.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "buffered/checkpoints.h"
#include "buffered/tail_search.h"
#include "engine_config.h"
#include "printing.h"

using namespace morvilan;
using testing_support::pick;

namespace {

// The first r in [1, n] whose doubled prefix sum reaches the total, stepped
// as the walk grows; n and the total if none.
Reached first_by_steps(const Params& p, Value total) {
    Value x = p.a0, y = p.a1, prefix = 0;
    for (Position r = 1; r <= p.n; ++r) {
        prefix = wrap_add(prefix, next(p, r, x, y));
        if (wrap_add(prefix, prefix) >= total) return {r, prefix};
    }
    return {p.n, total};
}

// The last l in [from, n] whose window to n reaches the total; 0 if none.
Position last_by_steps(const Params& p, Value total, Position from) {
    Value x = p.a0, y = p.a1, before = 0;  // prefix(l - 1)
    Position found = 0;
    for (Position l = 1; l <= p.n; ++l) {
        const Value sum = wrap_sub(total, before);
        if (l >= from && wrap_add(sum, sum) >= total) found = l;
        before = wrap_add(before, next(p, l, x, y));
    }
    return found;
}

Params random_input(std::mt19937_64& rng, int trial) {
    const Value n = pick(rng, 2, trial % 5 == 0 ? 3000 : 300);
    const Value q = Value(1) << 62;
    switch (trial % 4) {
        case 0:  // arbitrary 64-bit values: sums that wrap
            return {n, Value(rng()), Value(rng()), Value(rng()), Value(rng()), Value(rng()), Value(rng())};
        case 1:  // terms of 2^62: doubled sums that tie with the total
            return {n, q * pick(rng, -1, 1), q * pick(rng, -1, 1), pick(rng, -1, 1), pick(rng, -1, 1),
                    q * pick(rng, -1, 1), rng() % 2 ? 0 : 3 * (q / 2)};
        case 2:  // small mixed-sign terms
            return {n, pick(rng, -5, 5), pick(rng, -5, 5), pick(rng, -4, 4), pick(rng, -4, 4), pick(rng, -4, 4),
                    pick(rng, -6, 6)};
        default:  // terms that are not negative and grow: a long first window
            return {n, 0, 0, 0, 1, 1, Value(1) << 60};
    }
}

TEST(TailSearch, BothEndsMatchAPlainScan) {
    std::mt19937_64 rng(99);
    for (int trial = 0; trial < 3000; ++trial) {
        const Params p = random_input(rng, trial);
        const Position segment = pick(rng, 2, 40);
        const Checkpoints c = totals_with_checkpoints(p, segment);
        const int threads = 1 + trial % 3;
        if (c.total > 0) {
            const Reached want = first_by_steps(p, c.total), got = first_reaching_right_edge(p, c, threads);
            ASSERT_EQ(got.r, want.r) << p << " segment " << segment << " threads " << threads;
            ASSERT_EQ(got.prefix, want.prefix) << p << " segment " << segment << " threads " << threads;
        }
        const Position from = pick(rng, 1, p.n);
        ASSERT_EQ(last_reaching_left_edge(p, c, from, threads), last_by_steps(p, c.total, from))
            << p << " segment " << segment << " from " << from << " threads " << threads;
    }
}

}  // namespace
