// Checkpoints from residues and sign pairs against the reference totals pass.
#include <gtest/gtest.h>

#include <random>

#include "buffered/checkpoints.h"
#include "engine_config.h"
#include "printing.h"
#include "signed/signed_checkpoints.h"

using namespace morvilan;
using testing_support::pick;

namespace {

int bounds = 0;  // peaks that came out as bounds only

void expect_same(const Params& p, Position segment, int threads) {
    const std::optional<Checkpoints> got = signed_checkpoints(p, segment, threads, false);
    ASSERT_TRUE(got) << p;
    const Checkpoints want = totals_with_checkpoints(p, segment);
    ASSERT_EQ(got->total, want.total) << p;
    ASSERT_EQ(got->at.size(), want.at.size()) << p;
    for (std::size_t j = 0; j < want.at.size(); ++j) {
        ASSERT_EQ(got->at[j].state.x, want.at[j].state.x) << p << " segment " << j;
        ASSERT_EQ(got->at[j].state.y, want.at[j].state.y) << p << " segment " << j;
        ASSERT_EQ(got->at[j].prefix, want.at[j].prefix) << p << " segment " << j;
        if (got->peak_exact(j)) {
            ASSERT_EQ(got->at[j].peak, want.at[j].peak) << p << " segment " << j;
        } else {
            ASSERT_GE(got->at[j].peak, want.at[j].peak) << p << " segment " << j;
            ++bounds;
        }
    }
    if (got->small) {
        EXPECT_TRUE(want.small) << p;
    }
}

TEST(SignedCheckpoints, MatchTotalsPassOnRandomInputs) {
    std::mt19937_64 rng(99);
    for (int trial = 0; trial < 1500; ++trial) {
        const Value m = trial % 4 == 0 ? pick(rng, 1, 9) : pick(rng, 1, 1000000000);
        const Value big = Value(1) << 40;
        const Params p{pick(rng, 5, 3000), pick(rng, -big, big), pick(rng, -big, big), pick(rng, -20, 20),
                       pick(rng, -20, 20), pick(rng, -1000, 1000), rng() % 2 ? m : -m};
        expect_same(p, pick(rng, 4, 300), int(pick(rng, 1, 4)));
    }
    EXPECT_GT(bounds, 0);  // some runs met late, past the prefix sums kept
}

TEST(SignedCheckpoints, SignPairsThatMergeAndThatDoNot) {
    const Params cases[] = {
        {5000, -7, 3, 1, 0, 0, 1000},          // each term repeats the one two before: pairs never merge
        {5000, 5, -3, 0, 1, -1, 997},          // the older term plays no part: pairs merge after one term
        {5000, 1, -2, -3, 5, -7, 999999937},   // negative multipliers
        {5000, -1, -1, -1, -1, -1, 2},         // residues of 0, whose sign is +
        {5000, 9, 9, 1, 1, 0, -1},             // every term from 3 on is 0
    };
    for (const Params& p : cases)
        for (Position segment : {4, 5, 64, 4999, 5000}) expect_same(p, segment, 3);
}

// Where the sign pairs never meet, every segment would cost up to four runs.
TEST(SignedCheckpoints, TurnsAwaySignPairsThatStayApart) {
    EXPECT_FALSE(signed_checkpoints({100000, 5, -7, 1, 0, 3, 1000000007}, 1000, 2));   // term k from term k - 2 alone
    EXPECT_TRUE(signed_checkpoints({100000, 5, -7, 1, 0, 3, 1000000007}, 1000, 2, false));
    EXPECT_TRUE(signed_checkpoints({100000, 1, -2, -3, 5, -7, 999999937}, 1000, 2));  // they meet within a few terms
}

TEST(SignedCheckpoints, TurnsAwayWhatCouldWrap) {
    EXPECT_FALSE(signed_checkpoints({100, 1, 2, 3, 5, 7, 0}, 8, 1));
    EXPECT_FALSE(signed_checkpoints({100, 1, 2, 3, 5, 7, INT64_MIN}, 8, 1));
    EXPECT_FALSE(signed_checkpoints({100, 1, 2, Value(1) << 40, 5, 7, Value(1) << 30}, 8, 1));
    EXPECT_FALSE(signed_checkpoints({100, 1, 2, 3, 5, 7, 1000}, 3, 1));
    EXPECT_FALSE(signed_checkpoints({4, 1, 2, 3, 5, 7, 1000}, 8, 1));
}

}  // namespace
