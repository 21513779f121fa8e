/*
 * Checks the plain search, the totals pass and the starting answer. With non-negative terms, a
 * window qualifies when twice its sum reaches the total; the shortest one wins, and the earliest
 * on a tie. Table rows fix answers for short, negative and wrapping inputs, and random inputs are
 * compared with a brute force.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "brute_force.h"
#include "core/plain_search.h"

using namespace morvilan;

namespace {

struct SearchCase {
    const char* name;
    Params p;
    // Left and right edge, counted from 1 and both included. Right may lie below left: three zero
    // terms give {3, 0}.
    Answer want;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// With negative terms the first shortest window need not win. In negative_terms the terms are -5,
// 3, -5, 5, 0, 4, -3, 5, total 4. From position 1 the doubled sum first reaches 4 at position 6,
// and the right edge does not move back, so term 2 alone, doubled 6, is passed over and {6, 6}
// wins.
const SearchCase kCases[] = {
    {"fibonacci", {5, 1, 2, 1, 1, 0, 100}, {4, 5}},
    {"two_last_terms", {6, 10, 1, 1, 1, 0, 100}, {5, 6}},
    {"tie_goes_to_earliest", {3, 3, 1, 1, 0, 0, 100}, {1, 2}},
    {"all_twos", {4, 2, 2, 1, 0, 0, 100}, {1, 2}},
    {"exactly_half_qualifies", {2, 1, 1, 1, 0, 0, 100}, {1, 1}},
    {"second_term_alone", {2, 1, 2, 1, 0, 0, 100}, {2, 2}},
    {"one_term_counts_term_two", {1, 5, 3, 1, 1, 0, 100}, {1, 1}},
    {"one_term_negative_total", {1, 5, -100, 1, 1, 0, 100}, {1, 0}},
    {"zero_terms", {0, 5, 3, 1, 1, 0, 100}, {1, 0}},
    {"negative_n", {-1, 5, 3, 1, 1, 0, 100}, {1, -1}},
    {"negative_n_keeps_low_bits", {-(Value{1} << 32) - 7, 5, 3, 1, 1, 0, 100}, {1, -7}},
    {"all_zero_three", {3, 0, 0, 0, 0, 0, 7}, {3, 0}},
    {"all_zero_four", {4, 0, 0, 0, 0, 0, 7}, {4, 0}},
    {"negative_terms", {8, -5, 3, 2, -1, 1, 7}, {6, 6}},
    // Divisor 0: terms are the wrapped dividends 1, 2, 3, 5, 8.
    {"divisor_zero", {5, 1, 2, 1, 1, 0, 0}, {4, 5}},
    // Divisor -1: every term from 3 on is 0; term 2 alone reaches half of 3.
    {"divisor_minus_one", {5, 1, 2, 1, 1, 0, -1}, {2, 2}},
    {"divisor_minus_one_most_negative", {4, LLONG_MIN, 0, 1, 0, 0, -1}, {4, 0}},
};

class PlainSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(PlainSearchTest, GivesTheStepsAnswer) {
    EXPECT_EQ(plain_search(GetParam().p), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, PlainSearchTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TotalsPass, CountsTermTwoEvenForShortSequences) {
    EXPECT_EQ(totals_pass({0, 5, 3, 1, 1, 0, 100}), 8);
    EXPECT_EQ(totals_pass({1, 5, 3, 1, 1, 0, 100}), 8);
    EXPECT_EQ(totals_pass({5, 1, 2, 1, 1, 0, 100}), 19);
}

TEST(TotalsPass, WrapsModulo2To64) {
    // The sum is one past the largest value, so it lands on the most negative one.
    EXPECT_EQ(totals_pass({2, LLONG_MAX, 1, 0, 0, 0, 1}), LLONG_MIN);
}

TEST(StartingAnswer, IsWholeSequenceWithPositionsWideEnough) {
    EXPECT_EQ(starting_answer(5), (Answer{1, 5}));
    EXPECT_EQ(starting_answer(2147483646), (Answer{1, 2147483646}));
    // 2^31 - 1 and beyond are written in full, not wrapped to a negative.
    EXPECT_EQ(starting_answer(2147483647), (Answer{1, 2147483647}));
    EXPECT_EQ(starting_answer(2147483700), (Answer{1, 2147483700}));
    EXPECT_EQ(starting_answer(-1), (Answer{1, -1}));
    // A negative n keeps only its low 32 bits, read as signed; here they are all zero.
    EXPECT_EQ(starting_answer(-(Value{1} << 32)), (Answer{1, 0}));
}

// Negative terms are kept out because the steps may then miss a shorter window that trying them
// all would find.
TEST(PlainSearch, MatchesBruteForceOnRandomNonNegativeInputs) {
    std::mt19937_64 rng(12345);
    for (int trial = 0; trial < 3000; ++trial) {
        auto pick = [&](Value lo, Value hi) { return std::uniform_int_distribution<Value>(lo, hi)(rng); };
        // Every third trial draws a divisor of at most 3, so that equal and zero terms make ties
        // common.
        const Value d = pick(1, trial % 3 == 0 ? 3 : 60);
        // The remainder takes the dividend's sign, so a negative divisor still gives non-negative
        // terms. Braces evaluate the draws left to right, which keeps the inputs in a fixed order.
        Params p{pick(2, 40), pick(0, 50), pick(0, 50), pick(0, 9), pick(0, 9), pick(0, 20), trial % 2 ? d : -d};
        ASSERT_EQ(plain_search(p), oracle::brute_force(p)) << p;
    }
}

}  // namespace
