// Checkpoints of inputs whose terms from the fifth on have one sign, from
// matrix powers on residues, against the reference totals pass; their exact
// sums against 128-bit sums of the reference's terms.
#include <gtest/gtest.h>

#include <random>

#include "buffered/checkpoints.h"
#include "engine_config.h"
#include "one_sign_inputs.h"
#include "printing.h"
#include "signed/one_sign_checkpoints.h"

using namespace morvilan;
using testing_support::one_sign_input;
using testing_support::pick;

namespace {

void expect_same(const Params& p, Position segment, int threads) {
    const std::optional<OneSignCheckpoints> got = one_sign_checkpoints(p, segment, threads);
    ASSERT_TRUE(got) << p;
    const Checkpoints want = totals_with_checkpoints(p, segment);
    ASSERT_EQ(got->c.total, want.total) << p;
    ASSERT_EQ(got->c.at.size(), want.at.size()) << p;
    ASSERT_EQ(got->exact.size(), want.at.size() + 1) << p;
    ExactSum sum = 0;
    Value x = p.a0, y = p.a1;
    for (std::size_t j = 0; j < want.at.size(); ++j) {
        ASSERT_EQ(got->c.at[j].state.x, want.at[j].state.x) << p << " segment " << j;
        ASSERT_EQ(got->c.at[j].state.y, want.at[j].state.y) << p << " segment " << j;
        ASSERT_EQ(got->c.at[j].prefix, want.at[j].prefix) << p << " segment " << j;
        // Peaks matter, and are the largest sums, only where no sum wraps.
        if (want.small) {
            ASSERT_EQ(got->c.at[j].peak, want.at[j].peak) << p << " segment " << j;
        }
        ASSERT_TRUE(got->c.peak_exact(j));
        ASSERT_TRUE(got->exact[j] == sum) << p << " segment " << j;
        const Position last = piece_end(Position(j), segment, p.n);
        for (Position pos = Position(j) * segment + 1; pos <= last; ++pos) sum += next(p, pos, x, y);
    }
    EXPECT_TRUE(got->exact.back() == sum) << p;
    EXPECT_EQ(got->c.small, want.small) << p;
}

TEST(OneSignCheckpoints, MatchTotalsPassOnRandomInputs) {
    std::mt19937_64 rng(17);
    int small = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const Params p = one_sign_input(rng, pick(rng, 5, 3000), int(pick(rng, 1, 62)));
        expect_same(p, pick(rng, 8, 300), int(pick(rng, 1, 4)));
        small += totals_with_checkpoints(p, 8).small;
    }
    EXPECT_GT(small, 100);  // and the others' sums wrap
}

// Only where every term from the fifth on has one sign, and for segments
// that hold the first four terms.
TEST(OneSignCheckpoints, TakesOnlyInputsOfOneSign) {
    EXPECT_EQ(one_sign_of_terms({100, 5, 7, 2, -3, 1000, 100}), 1);    // |C| > 5 * 99
    EXPECT_EQ(one_sign_of_terms({100, 5, 7, 2, -3, -1000, -100}), -1);
    EXPECT_EQ(one_sign_of_terms({100, 5, 7, 2, -3, 495, 100}), 0);     // |C| = 5 * 99: a dividend may be 0 or less
    EXPECT_EQ(one_sign_of_terms({100, 5, 7, 2, -3, 1000, 1}), 0);      // every term from 3 on is 0
    EXPECT_EQ(one_sign_of_terms({100, 5, 7, 2, -3, 1000, 0}), 0);      // no remainder
    EXPECT_EQ(one_sign_of_terms({100, 5, 7, Value(1) << 62, 1, Value(1) << 62, 3}), 0);  // dividends may wrap
    // Multipliers that are not negative: C, terms 3 and 4 of one sign, or 0.
    EXPECT_EQ(one_sign_of_terms({100, 5, 7, 2, 3, 0, 100}), 1);      // terms 31, 7, ...
    EXPECT_EQ(one_sign_of_terms({100, -5, -7, 2, 3, -1, 100}), -1);  // terms -32, -11, ...
    EXPECT_EQ(one_sign_of_terms({100, 50, -70, 1, 1, 0, -100}), -1); // term 3 -20, term 4 -90
    EXPECT_EQ(one_sign_of_terms({100, -60, 50, 2, 1, 0, 100}), 0);   // term 3 -70, term 4 30
    EXPECT_EQ(one_sign_of_terms({100, 5, 7, 2, 3, -1, 100}), 0);     // C against terms 3 and 4
    EXPECT_EQ(one_sign_of_terms({100, 5, 7, 2, -1, 0, 100}), 0);     // a negative multiplier
    EXPECT_FALSE(one_sign_checkpoints({100, 5, 7, 2, -3, 1000, 100}, 7, 1));
    EXPECT_TRUE(one_sign_checkpoints({100, 5, 7, 2, -3, 1000, 100}, 8, 1));
}

}  // namespace
