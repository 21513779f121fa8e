// The periodic engine against the reference steps on sequences that repeat, of
// every kind, with the period arithmetic forced everywhere; and against an
// independent brute force at n far beyond stepping.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "brute_force.h"
#include "engine_config.h"
#include "periodic/cycle.h"
#include "periodic/periodic_search.h"
#include "core/plain_search.h"
#include "printing.h"
#include "solve.h"

using namespace morvilan;

namespace {

using Config = testing_support::Config<PeriodicOptions>;
using testing_support::pick;

// Every length of sequence, cycle detection up to 4n, no work budget; runs of
// one edge handed to period arithmetic after 0, 1, 3 or two periods' steps.
const Config kConfigs[] = {
    {"arithmetic_always", {2, 0, 0, 0, false}},
    {"arithmetic_after_one", {2, 0, 0, 1, false}},
    {"arithmetic_after_three", {2, 0, 0, 3, false}},
    {"arithmetic_after_two_periods", {2, 0, 0, -1, false}},
    {"budgeted", {2, 0, 0, 2, true}},
};

Value huge(std::mt19937_64& rng) {
    static const Value special[] = {LLONG_MAX, LLONG_MIN, LLONG_MIN + 1, Value(1) << 62, -(Value(1) << 62)};
    return rng() % 3 == 0 ? special[rng() % 5] : Value(rng());
}

// Sequences that repeat soon, of every class.
Params periodic_input(std::mt19937_64& rng, int trial, Value n) {
    switch (trial % 8) {
        case 0:  // small divisor of either sign, small constants
            return {n, pick(rng, -60, 60), pick(rng, -60, 60), pick(rng, -9, 9), pick(rng, -9, 9), pick(rng, -20, 20),
                    pick(rng, 1, 9) * (rng() % 2 ? 1 : -1)};
        case 1:  // small divisor, dividends that wrap
            return {n, huge(rng), huge(rng), huge(rng), huge(rng), huge(rng), pick(rng, -13, 13)};
        case 2: {  // divisor 0: alternating or constant, huge terms
            const Value a0 = huge(rng), a1 = huge(rng), C = huge(rng);
            switch (rng() % 4) {
                case 0: return {n, a0, a1, 1, 0, 0, 0};
                case 1: return {n, a0, a1, 0, 1, 0, 0};
                case 2: return {n, a0, a1, 0, -1, 0, 0};
                default: return {n, a0, a1, 0, 0, C, 0};
            }
        }
        case 3: {  // a constant term whose sums wrap
            const Value D = Value(1) << pick(rng, 40, 62);
            return {n, huge(rng), pick(rng, 0, D - 1), 0, 1, 0, rng() % 2 ? D : -D};
        }
        case 4:  // powers of two that collapse: pre-periods longer than the period
            return {n, pick(rng, -1000, 1000), pick(rng, -1000, 1000), 2 * pick(rng, -5, 5), 2 * pick(rng, -5, 5),
                    pick(rng, -3, 3), Value(1) << pick(rng, 3, 12)};
        case 5:  // non-negative, the usual window
            return {n, pick(rng, 0, 100), pick(rng, 0, 100), pick(rng, 0, 9), pick(rng, 0, 9), pick(rng, 0, 9),
                    pick(rng, 1, 30)};
        case 6:  // divisors 1 and -1, and zero totals
            return {n, pick(rng, -3, 3), pick(rng, -3, 3), pick(rng, -3, 3), pick(rng, -3, 3), pick(rng, -3, 3),
                    pick(rng, -1, 1)};
        default:  // mixed signs, divisor a little larger
            return {n, pick(rng, -500, 500), pick(rng, -500, 500), pick(rng, -30, 30), pick(rng, -30, 30),
                    pick(rng, -30, 30), pick(rng, -40, 40)};
    }
}

class PeriodicSearchTest : public ::testing::TestWithParam<Config> {};

TEST_P(PeriodicSearchTest, MatchesReferenceOnRepeatingSequences) {
    std::mt19937_64 rng(2024);
    int engaged = 0;
    const int trials = 3000;
    for (int trial = 0; trial < trials; ++trial) {
        const Value n = pick(rng, 2, trial % 10 == 0 ? 3000 : 400);
        const Params p = periodic_input(rng, trial, n);
        const std::optional<Answer> got = periodic_search(p, GetParam().options);
        if (!got) continue;
        ++engaged;
        ASSERT_EQ(*got, plain_search(p)) << p;
    }
    EXPECT_GT(engaged, trials / 2);
}

TEST_P(PeriodicSearchTest, MatchesReferenceOnLongerSequences) {
    if (GetParam().options.longRun == 0) GTEST_SKIP() << "a pass per left edge: too slow for long sequences";
    std::mt19937_64 rng(99);
    for (int trial = 0; trial < 40; ++trial) {
        const Value n = pick(rng, 100000, 1500000);
        const Params p = periodic_input(rng, trial, n);
        const std::optional<Answer> got = periodic_search(p, GetParam().options);
        if (got) {
            ASSERT_EQ(*got, plain_search(p)) << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PeriodicSearchTest, ::testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeriodicSearch, DefaultsLeaveShortOrNonRepeatingSequencesAlone) {
    EXPECT_EQ(periodic_search({1000, 0, 1, 1, 1, 0, 7}), std::nullopt);                  // too short
    EXPECT_EQ(periodic_search({1 << 20, 1, 2, 3, 5, 7, 1000000007}), std::nullopt);     // no short period
    EXPECT_EQ(periodic_search({1 << 20, 5, 3, 1, 1, 0, 0}), std::nullopt);              // divisor 0, no period
    const Params repeating{1 << 20, -1, -1, 1, 1, -1, 7};
    ASSERT_NE(periodic_search(repeating), std::nullopt);
    EXPECT_EQ(*periodic_search(repeating), plain_search(repeating));
}

// Small divisors with dividends that wrap: repeats some thousands of terms
// long, which the dispatcher looks for up to n/64 steps, as the buffered
// engine's totals pass would be one chain of divisions.
TEST(PeriodicSearch, RepeatsOfDividendsThatWrap) {
    const Params cases[] = {
        {1200000, 1503292305139619348, 2369485425746540471, 2112347302458803672, 2081187265049228565,
         8139911105469773854, -4744},  // settled at 2162, period 2424
        {1200000, 6353325854976148113, 3827510380738779795, 4435768367360647183, 2298016171613541242,
         -5503141807439127764, -16200},  // settled at 3393, period 960
    };
    for (const Params& p : cases) {
        const Answer want = plain_search(p);
        const std::optional<Answer> got = periodic_search(p, {.detectDivisor = 64});
        ASSERT_NE(got, std::nullopt) << p;
        EXPECT_EQ(*got, want) << p;
        EXPECT_EQ(solve(p), want) << p;
    }
}

// Below 2^16 terms the dispatcher looks for repeats n/128 steps far, from
// 2048 terms on: most of these sequences then go to this engine.
TEST(PeriodicSearch, ShortSequencesThroughTheDispatcher) {
    std::mt19937_64 rng(7);
    int engaged = 0;
    const int trials = 240;
    for (int trial = 0; trial < trials; ++trial) {
        const Params p = periodic_input(rng, trial, pick(rng, 2048, 65535));
        const Answer want = plain_search(p);
        engaged += periodic_search(p, {.minLength = 2048, .detectDivisor = 128}).has_value();
        ASSERT_EQ(solve(p), want) << p;
    }
    EXPECT_GT(engaged, trials / 2);
}

TEST(FindCycle, PeriodAndSettledPosition) {
    const Params p{0, 5, 4611686018427387000, 0, 1, 0, 4611686018427387904};  // 5, c, c, c, ...
    const std::optional<Cycle> c = find_cycle(p, 100);
    ASSERT_NE(c, std::nullopt);
    EXPECT_EQ(c->period, 1);
    EXPECT_EQ(c->settled, 4);  // terms from 2 on repeat
    const std::optional<Cycle> fib = find_cycle({0, 0, 1, 1, 1, 0, 10}, 1000);
    ASSERT_NE(fib, std::nullopt);
    EXPECT_EQ(fib->period, 60);
    EXPECT_EQ(fib->settled, 3);
    EXPECT_EQ(find_cycle({0, 0, 1, 1, 1, 0, 10}, 50), std::nullopt);  // budget too small
}

// Non-negative sums that never wrap, at n far beyond stepping: the earliest
// shortest window, found independently.
TEST(PeriodicSearch, HugeNAgainstPeriodBruteForce) {
    std::mt19937_64 rng(5);
    const Value ns[] = {Value(1) << 40, 999999999999, Value(1) << 50, 123456789012345};
    for (int trial = 0; trial < 60; ++trial) {
        const Value n = ns[trial % 4] + pick(rng, 0, 1000);
        const Params p{n, pick(rng, 0, 50), pick(rng, 0, 50), pick(rng, 0, 7), pick(rng, 0, 7), pick(rng, 0, 7),
                       pick(rng, 1, 60)};
        const std::optional<Cycle> c = find_cycle(p, 1 << 20);
        ASSERT_NE(c, std::nullopt) << p;
        const std::optional<Answer> got = periodic_search(p);
        ASSERT_NE(got, std::nullopt) << p;
        EXPECT_EQ(*got, oracle::periodic_brute_force(p, c->settled - 2, c->period)) << p;
    }
}

// The largest n: products of period counts and sums wrap on purpose, positions
// never pass n (the sanitizer pass checks that nothing else overflows).
TEST(PeriodicSearch, LargestN) {
    const Value top = LLONG_MAX;
    // Terms of 1: the total 2^62 + 1 needs 2^61 + 1 of them. At n = 2^63 - 1
    // every doubled sum of 2^62 terms or more wraps negative, so no window
    // reaches the total and the whole sequence stays the answer.
    EXPECT_EQ(periodic_search({(Value(1) << 62) + 1, 1, 1, 0, 1, 0, 7}), (Answer{1, (Value(1) << 61) + 1}));
    EXPECT_EQ(periodic_search({top, 1, 1, 0, 1, 0, 7}), (Answer{1, top}));
    for (const Params& p : {Params{top, 0, 1, 1, 1, 0, 1000}, Params{top, -1, -1, 1, 1, -1, 7},
                            Params{top, 5, -9, 1, 0, 0, 0}, Params{top, 3, 3, 0, 1, 0, 5},
                            Params{top, 5, 4611686018427387000, 0, 1, 0, 4611686018427387904}})
        EXPECT_NE(periodic_search(p), std::nullopt) << p;
}

}  // namespace
