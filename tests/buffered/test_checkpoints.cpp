// Checkpoints made in parallel by matrix powers against the sequential totals pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <random>

#include "buffered/checkpoints.h"
#include "engine_config.h"
#include "linear/linear_checkpoints.h"
#include "printing.h"

using namespace morvilan;
using testing_support::pick;

namespace {

void expect_same(const Checkpoints& fast, const Checkpoints& plain, const Params& p) {
    ASSERT_EQ(fast.at.size(), plain.at.size()) << p;
    EXPECT_EQ(fast.total, plain.total) << p;
    // `small` comes from a bound: it may only err on the side of false.
    if (fast.small) {
        EXPECT_TRUE(plain.small) << p;
    }
    for (std::size_t j = 0; j < fast.at.size(); ++j) {
        ASSERT_EQ(fast.at[j].state.x, plain.at[j].state.x) << p << " segment " << j;
        ASSERT_EQ(fast.at[j].state.y, plain.at[j].state.y) << p << " segment " << j;
        ASSERT_EQ(fast.at[j].prefix, plain.at[j].prefix) << p << " segment " << j;
        if (fast.small) {
            ASSERT_EQ(fast.at[j].peak, plain.at[j].peak) << p << " segment " << j;
        }
    }
}

// The totals pass against next() itself: every checkpoint's state, prefix
// sum and peak, and the total, for divisors the machine divides by and those
// a reciprocal takes (of both sizes, with and without its 65th bit), on
// dividends that wrap.
TEST(TotalsPass, CheckpointsAreThoseOfTheSteps) {
    std::mt19937_64 rng(41);
    const Value divisors[] = {0, 1, -1, 2, -64, LLONG_MIN, 3, -7, 1000000007, -999999937, LLONG_MAX, LLONG_MIN + 1,
                              (Value(1) << 62) + 1, -621990369748576810, 12345};
    for (int trial = 0; trial < 600; ++trial) {
        const Value d = trial % 3 == 0 ? divisors[trial / 3 % std::size(divisors)] : pick(rng, LLONG_MIN, LLONG_MAX);
        const bool wide = trial % 2 == 0;  // constants of any size: the dividends wrap
        const Value big = wide ? LLONG_MAX : 50;
        const Params p{pick(rng, 2, 300), pick(rng, -big, big), pick(rng, -big, big), pick(rng, -big, big),
                       pick(rng, -big, big), pick(rng, -big, big), d};
        const Position segment = pick(rng, 2, 40);
        const Checkpoints c = totals_with_checkpoints(p, segment);
        Value x = p.a0, y = p.a1, prefix = 0;
        Value peak = INT64_MIN;
        for (Position i = 1; i <= p.n; ++i) {
            const std::size_t j = std::size_t((i - 1) / segment);
            if ((i - 1) % segment == 0) {
                if (j > 0) {
                    ASSERT_EQ(c.at[j - 1].peak, peak) << p << " segment " << j - 1;
                }
                ASSERT_EQ(c.at[j].state.x, x) << p << " segment " << j;
                ASSERT_EQ(c.at[j].state.y, y) << p << " segment " << j;
                ASSERT_EQ(c.at[j].prefix, prefix) << p << " segment " << j;
                peak = INT64_MIN;
            }
            prefix = wrap_add(prefix, next(p, i, x, y));
            peak = std::max(peak, prefix);
        }
        EXPECT_EQ(c.at.back().peak, peak) << p;
        EXPECT_EQ(c.total, prefix) << p;
    }
}

TEST(LinearCheckpoints, MatchTheSequentialPass) {
    std::mt19937_64 rng(31);
    int taken = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const Value d = trial % 4 == 0 ? pick(rng, Value(1) << 53, Value(1) << 60) : pick(rng, 1, 2000);
        Params p{pick(rng, 5, trial % 9 == 0 ? 5000 : 400),
                 trial % 5 == 0 ? pick(rng, LLONG_MIN, LLONG_MAX) : pick(rng, -3000, 3000),
                 pick(rng, -3000, 3000),
                 pick(rng, 0, 9),
                 pick(rng, 0, 9),
                 pick(rng, 0, 50),
                 trial % 2 ? d : -d};
        if (trial % 4 == 0) p.A = p.B = pick(rng, 0, 3);
        const Position segment = pick(rng, 4, 40);
        const int threads = int(pick(rng, 1, 3));
        const std::optional<Checkpoints> fast = linear_checkpoints(p, segment, threads, trial % 3 != 0);
        if (!fast) continue;
        ++taken;
        expect_same(*fast, totals_with_checkpoints(p, segment), p);
    }
    // The kernels on integers decline sequences too short to keep most of
    // their lanes busy (a third of the trials run on the portable ones, and
    // a quarter have divisors past the doubles').
    EXPECT_GT(taken, 800);
}

TEST(LinearCheckpoints, BigTotalsWrapAlike) {
    // Terms near 2^59: the sums wrap many times, and still agree.
    const Params p{3000, 5, 7, 1, 1, 3, (Value(1) << 59) + 27};
    const std::optional<Checkpoints> fast = linear_checkpoints(p, 64, 2);
    ASSERT_TRUE(fast);
    EXPECT_FALSE(fast->small);
    expect_same(*fast, totals_with_checkpoints(p, 64), p);
}

TEST(LinearCheckpoints, OnlyForInputsOfTheKind) {
    EXPECT_FALSE(linear_checkpoints({100, 1, 2, -3, 5, 7, 11}, 8, 1));       // negative multiplier
    EXPECT_FALSE(linear_checkpoints({100, 1, 2, 3, 5, 7, 0}, 8, 1));         // divisor 0
    EXPECT_FALSE(linear_checkpoints({100, 1, 2, 3, 5, 7, LLONG_MIN}, 8, 1)); // no magnitude
    EXPECT_FALSE(linear_checkpoints({100, -50, 2, 3, 5, 7, 1000}, 8, 1));    // term 3 negative
    EXPECT_FALSE(linear_checkpoints({100, 1, 2, 3, 5, 7, 11}, 3, 1));        // segments too short
    EXPECT_FALSE(linear_checkpoints({100, 1, 2, Value(1) << 62, 5, 7, 11}, 8, 1));  // would wrap
    EXPECT_TRUE(linear_checkpoints({100, -3, 2, 3, 5, 7, 1000000007}, 8, 1));
}

}  // namespace
