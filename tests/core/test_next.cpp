/*
 * Pins down next(), which yields one term of the sequence from the two before it, and rem(), the
 * remainder with defined results for divisors 0 and -1. Each table row gives a starting state and
 * a list of positions. The calls run in that order on one shared state, so a later term depends on
 * the earlier calls, and both the terms and the final state are compared.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/params.h"

using namespace morvilan;

namespace {

struct NextCase {
    const char* name;
    Params p;
    // x is the older term. A step multiplies x by the fourth parameter and y by the fifth, adds
    // the sixth, takes the remainder by the seventh, then moves y into x. From 5 and 6 with 2, 3,
    // 4 and divisor 0: 10 + 18 + 4 = 32.
    Value x0, y0;                // starting state
    std::vector<Position> calls; // positions passed to next, in order
    std::vector<Value> terms;    // what each call returns
    Value x1, y1;                // state afterwards
};

// Times 4 this is 2^64, which wraps to 0; times 5 it wraps to 2^62, which ends in 04, so adding 1
// leaves remainder 5 by 100.
const Value kTwo62 = Value{1} << 62;

void PrintTo(const NextCase& c, std::ostream* os) { *os << c.name; }

const NextCase kCases[] = {
    {"fibonacci_from_fresh", {0, 1, 2, 1, 1, 0, 100}, 1, 2, {1, 2, 3, 4, 5}, {1, 2, 3, 5, 8}, 5, 8},
    {"negative_dividend_keeps_sign", {0, -7, -3, 1, 1, 0, 5}, -7, -3, {3, 4}, {0, -3}, 0, -3},
    {"negative_divisor_acts_as_magnitude", {0, 7, 0, 1, 0, 0, -4}, 7, 0, {3}, {3}, 0, 3},
    {"product_wraps_to_zero", {0, 0, 0, kTwo62, 0, 1, 100}, 4, 0, {3}, {1}, 0, 1},
    {"product_wraps_to_two62", {0, 0, 0, kTwo62, 0, 1, 100}, 5, 0, {3}, {5}, 0, 5},
    {"position_one_leaves_state", {0, 11, 22, 1, 1, 0, 100}, 40, 50, {1}, {11}, 40, 50},
    {"position_two_leaves_state", {0, 11, 22, 1, 1, 0, 100}, 40, 50, {2}, {22}, 40, 50},
    {"position_zero_advances", {0, 11, 22, 1, 1, 0, 1000}, 40, 50, {0}, {90}, 50, 90},
    {"negative_position_advances", {0, 11, 22, 1, 1, 0, 1000}, 40, 50, {-5}, {90}, 50, 90},
    {"from_position_three", {0, 1, 2, 1, 1, 0, 100}, 1, 2, {3, 4, 5}, {3, 5, 8}, 5, 8},
    // Divisor 0 leaves the wrapped dividend; -1 gives 0, the most negative value included.
    {"divisor_zero_keeps_dividend", {0, 0, 0, 2, 3, 4, 0}, 5, 6, {3}, {32}, 6, 32},
    {"divisor_zero_wraps", {0, 0, 0, 1, 1, 0, 0}, LLONG_MAX, 1, {3}, {LLONG_MIN}, 1, LLONG_MIN},
    {"most_negative_rem_minus_one", {0, 0, 0, 1, 0, 0, -1}, LLONG_MIN, 0, {3}, {0}, 0, 0},
    {"most_negative_rem_most_negative", {0, 0, 0, 1, 0, 0, LLONG_MIN}, LLONG_MIN, 0, {3}, {0}, 0, 0},
    {"rem_by_most_negative_keeps_others", {0, 0, 0, 1, 0, 0, LLONG_MIN}, -5, 0, {3}, {-5}, 0, -5},
};

class NextTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextTest, ReturnsTermsAndUpdatesState) {
    const NextCase& c = GetParam();
    // Copies, because next() updates its state in place and the row is const.
    Value x = c.x0, y = c.y0;
    std::vector<Value> got;
    for (Position i : c.calls) got.push_back(next(c.p, i, x, y));
    EXPECT_EQ(got, c.terms);
    EXPECT_EQ(x, c.x1);
    EXPECT_EQ(y, c.y1);
}

INSTANTIATE_TEST_SUITE_P(Table, NextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rem, TruncatesTowardZero) {
    EXPECT_EQ(rem(-10, 5), 0);
    EXPECT_EQ(rem(-3, 5), -3);
    EXPECT_EQ(rem(7, -4), 3);
    EXPECT_EQ(rem(-7, -4), -3);
    // The built-in operator is defined for divisor 7, but not for this dividend by -1 or by 0, so
    // those expectations are literals.
    EXPECT_EQ(rem(LLONG_MIN, 7), LLONG_MIN % 7);
    EXPECT_EQ(rem(LLONG_MIN, -1), 0);
    EXPECT_EQ(rem(LLONG_MAX, -1), 0);
    EXPECT_EQ(rem(LLONG_MIN, 0), LLONG_MIN);
}

}  // namespace
