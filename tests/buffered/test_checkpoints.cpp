// Checkpoints made in parallel by matrix powers against the sequential totals pass.
#include <gtest/gtest.h>

#include <climits>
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
    // The portable kernels decline sequences too short to keep most of their
    // lanes busy (a third of the trials run on them).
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
