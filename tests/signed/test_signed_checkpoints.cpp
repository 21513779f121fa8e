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

// Moduli of 2^50 to 2^56 and mixed signs: prefix sums that wander about
// +-2^61, within it for some inputs and past it for others, while the bound
// from the input says they may pass it.
TEST(SignedCheckpoints, SmallOnlyWhereEveryPrefixSumIs) {
    std::mt19937_64 rng(7);
    int small = 0, found = 0, large = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const Value m = Value(1) << pick(rng, 50, 56);
        const Params p{pick(rng, 1000, 40000), pick(rng, -m + 1, m - 1), pick(rng, -m + 1, m - 1), pick(rng, -2, 2),
                       pick(rng, -2, 2), pick(rng, -1000, 1000), rng() % 2 ? m + 1 : -m - 1};
        const Position segment = pick(rng, 4, 500);
        const std::optional<Checkpoints> got = signed_checkpoints(p, segment, 2, false);
        if (!got) continue;
        const Checkpoints want = totals_with_checkpoints(p, segment);
        if (got->small) {
            ASSERT_TRUE(want.small) << p << " segment " << segment;
        }
        small += want.small, found += got->small, large += !want.small;
    }
    EXPECT_GT(large, 20);
    EXPECT_GT(small, 20);
    EXPECT_GT(found * 10, small * 9);  // the runs' bounds show most of them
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

// Sign pairs that never meet (each term made from the one two before alone),
// in segments long enough to go side by side as lanes, pairs that meet within
// a few terms, and a mix, on few threads and on many.
TEST(SignedCheckpoints, LongSegmentsApartAndMet) {
    for (const Params& p : {Params{100000, 5, -7, 1, 0, 3, 1000000007}, Params{100000, 1, -2, -3, 5, -7, 999999937},
                            Params{100000, -12389102972613, -68801874192194, 55, -99, -53787664278705, 204802784738530},
                            Params{100000, -6388306, -7262937, 0, -3, -15086, -9000000}})
        for (const int threads : {2, 8}) expect_same(p, 1000, threads);
}

// Where the sign pairs never meet, every segment would cost up to four runs:
// turned away on fewer than eight CPUs, taken from eight on.
TEST(SignedCheckpoints, TurnsAwaySignPairsThatStayApart) {
    EXPECT_FALSE(signed_checkpoints({100000, 5, -7, 1, 0, 3, 1000000007}, 1000, 2));   // term k from term k - 2 alone
    EXPECT_FALSE(signed_checkpoints({100000, 5, -7, 1, 0, 3, 1000000007}, 1000, 7));
    EXPECT_TRUE(signed_checkpoints({100000, 5, -7, 1, 0, 3, 1000000007}, 1000, 2, false));
    EXPECT_TRUE(signed_checkpoints({100000, 5, -7, 1, 0, 3, 1000000007}, 1000, 8));
    EXPECT_TRUE(signed_checkpoints({100000, 1, -2, -3, 5, -7, 999999937}, 1000, 2));  // they meet within a few terms
}

// Whether every prefix sum stays within +-2^61 comes from the segments' runs
// where the bound from the input alone allows more: these sums stay small
// under moduli of about 10^15 and 7*10^13, and those below do not.
TEST(SignedCheckpoints, FindsSumsSmallThatTheBoundDoesNot) {
    for (const Params& p : {Params{3000000, -389, -948, 1, -1, -439, -1078499807446668},
                            Params{3000000, -592, 105, 5, -5, -110, -7385320580269}}) {
        ASSERT_TRUE(totals_with_checkpoints(p, 1000).small) << p;
        ASSERT_FALSE(prefix_sums_small(p, magnitude(p.D))) << p;
        const std::optional<Checkpoints> c = signed_checkpoints(p, 1000, 2, false);
        ASSERT_TRUE(c) << p;
        EXPECT_TRUE(c->small) << p;
    }
    // Terms of +-2^40, whose sums pass +-2^61 two thirds of the way; terms
    // whose sums pass it only within the last segment, after its start (also
    // where the segment's runs have met within its first terms, and the sums
    // pass it past the first 64); and terms of 2^61 at once: not small.
    const Value t = Value(1) << 40, q = Value(1) << 61, last = q / 999 + 1;
    for (const Params& p : {Params{3000000, t, t, 0, 1, 0, Value(1) << 62}, Params{3000000, -t, -t, 0, 1, 0, Value(1) << 62},
                            Params{1000, last, last, 0, 1, 0, Value(1) << 62}, Params{1000, -last, -last, 0, 1, 0, Value(1) << 62},
                            Params{1000, last, last, 0, 0, last, Value(1) << 62},
                            Params{1000, -last, -last, 0, 0, -last, Value(1) << 62},
                            Params{100000, q, q, 0, 1, 0, 2 * q + 1}}) {
        ASSERT_FALSE(totals_with_checkpoints(p, 100).small) << p;
        const std::optional<Checkpoints> c = signed_checkpoints(p, 100, 2, false);
        ASSERT_TRUE(c) << p;
        EXPECT_FALSE(c->small) << p;
    }
}

TEST(SignedCheckpoints, TurnsAwayWhatCouldWrap) {
    EXPECT_FALSE(signed_checkpoints({100, 1, 2, 3, 5, 7, 0}, 8, 1));
    EXPECT_FALSE(signed_checkpoints({100, 1, 2, 3, 5, 7, INT64_MIN}, 8, 1));
    EXPECT_FALSE(signed_checkpoints({100, 1, 2, Value(1) << 40, 5, 7, Value(1) << 30}, 8, 1));
    EXPECT_FALSE(signed_checkpoints({100, 1, 2, 3, 5, 7, 1000}, 3, 1));
    EXPECT_FALSE(signed_checkpoints({4, 1, 2, 3, 5, 7, 1000}, 8, 1));
}

}  // namespace
