// The divisor-0 total from matrix powers against the totals pass.
#include <gtest/gtest.h>

#include <random>

#include "core/plain_search.h"
#include "engine_config.h"
#include "printing.h"
#include "solve.h"
#include "wrapping/wrapping_total.h"

using namespace morvilan;
using testing_support::pick;

namespace {

TEST(WrappingTotal, MatchesTotalsPass) {
    std::mt19937_64 rng(17);
    for (int trial = 0; trial < 3000; ++trial) {
        const bool small = trial % 2;
        auto any = [&] { return small ? pick(rng, -9, 9) : Value(rng()); };
        const Params p{pick(rng, -3, trial % 10 == 0 ? 20000 : 300), any(), any(), any(), any(), any(), 0};
        ASSERT_EQ(wrapping_total(p), totals_pass(p)) << p;
    }
}

TEST(WrappingTotal, ShortAndLongSequences) {
    // n below 3 counts a0 and a1 only; Fibonacci numbers wrap from term 94 on.
    EXPECT_EQ(wrapping_total({-1, 5, 3, 1, 1, 0, 0}), 8);
    EXPECT_EQ(wrapping_total({2, 5, -300, 1, 1, 0, 0}), -295);
    const Params fib{1000000, 1, 1, 1, 1, 0, 0};
    EXPECT_EQ(wrapping_total(fib), totals_pass(fib));
}

// The dispatcher's divisor-0 path against the plain steps, past the length
// where the other engines start.
TEST(WrappingTotal, SolveMatchesPlainSteps) {
    std::mt19937_64 rng(23);
    for (int trial = 0; trial < 60; ++trial) {
        const bool small = trial % 3 == 0;
        auto any = [&] { return small ? pick(rng, -3, 3) : Value(rng()); };
        const Params p{pick(rng, 2048, 40000), any(), any(), any(), any(), any(), 0};
        ASSERT_EQ(solve(p), plain_search(p)) << p;
    }
}

}  // namespace
