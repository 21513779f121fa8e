// The fast engine against the reference steps: same answer on every input it takes.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "brute_force.h"
#include "linear/fast_class.h"
#include "linear/fast_search.h"
#include "core/plain_search.h"
#include "engine_config.h"
#include "printing.h"
#include "linear/term_kernels.h"

using namespace morvilan;

namespace {

using Config = testing_support::Config<FastOptions>;
using testing_support::pick;

// Small blocks and several threads, so that short sequences cross many blocks,
// lanes and tasks.
const Config kConfigs[] = {
    {"scalar_one_thread", {1, 1 << 15, 2, false}},
    {"scalar_threads", {3, 1 << 15, 3, false}},
    {"avx2_one_thread", {1, 1 << 15, 2, true, 20, KernelWidth::avx2}},
    {"avx2_threads", {4, 1 << 15, 5, true, 20, KernelWidth::avx2}},
    {"avx512_one_thread", {1, 1 << 15, 2, true, 20, KernelWidth::avx512}},
    {"avx512_threads", {4, 1 << 15, 5, true, 20, KernelWidth::avx512}},
    {"widest_few_blocks", {2, 7, 2, true}},
    // Candidate blocks cut into sub-blocks: whole ones, and a short last one.
    {"sub_blocks_scalar", {2, 1 << 15, 8, false, 20, KernelWidth::avx512, 4, 1, 3}},
    {"sub_blocks_vectors", {3, 1 << 15, 12, true, 20, KernelWidth::avx512, 3, 2, 5}},
    {"sub_blocks_short_last", {1, 1 << 15, 13, true, 20, KernelWidth::avx2, 3, 1, 2}},
    {"defaults", {}},
};

class FastSearchTest : public ::testing::TestWithParam<Config> {};

// Inputs of every shape the class allows, and some just outside it.
Params random_input(std::mt19937_64& rng, int trial) {
    Params p;
    p.n = pick(rng, 2, trial % 5 == 0 ? 3000 : 300);
    switch (trial % 10) {
        case 0:  // small divisor: many ties and zero terms
            p = {p.n, pick(rng, 0, 3), pick(rng, 0, 3), pick(rng, 0, 3), pick(rng, 0, 3), pick(rng, 0, 3), pick(rng, 1, 4)};
            break;
        case 1:  // all terms zero, or only the first two non-zero
            p = {p.n, pick(rng, 0, 1), pick(rng, 0, 1), 0, 0, 0, pick(rng, 1, 9)};
            break;
        case 2:  // first terms far above the divisor: the best window at the start
            p = {p.n, pick(rng, 0, 1 << 20), pick(rng, 0, 1 << 20), pick(rng, 0, 5), pick(rng, 0, 5), pick(rng, 0, 9),
                 -pick(rng, 1, 100)};
            break;
        case 3:  // divisors beyond what doubles hold exactly
            p = {p.n, pick(rng, 0, 1000), pick(rng, 0, 1000), pick(rng, 0, 3), pick(rng, 0, 3), pick(rng, 0, 1 << 30),
                 pick(rng, Value(1) << 53, Value(1) << 60)};
            break;
        case 6:  // divisors past 2^33 with dividends past 2^53: remainders in integers
            p = {p.n, pick(rng, 0, 1000), pick(rng, 0, 1000), pick(rng, 0, 1 << 20), pick(rng, 0, 1 << 20),
                 pick(rng, 0, Value(1) << 40), pick(rng, Value(1) << 34, Value(1) << 40)};
            break;
        case 4: {  // total near the cap of 2^62
            const Value d = (Value(1) << 62) / p.n * 2;
            p = {p.n, pick(rng, 0, d), pick(rng, 0, d), pick(rng, 0, 1), 1, pick(rng, 0, d), d};
            break;
        }
        case 5:  // just outside the class
            p = {p.n, pick(rng, -2, 20), pick(rng, -2, 20), pick(rng, -1, 5), pick(rng, -1, 5), pick(rng, -1, 5),
                 pick(rng, -20, 20)};
            break;
        case 7:  // negative leading terms, small ones: the walk settles in the first block
            p = {p.n, pick(rng, -60, 60), pick(rng, -60, 60), pick(rng, 0, 9), pick(rng, 0, 9), pick(rng, 0, 9),
                 pick(rng, 1, 100) * (rng() % 2 ? 1 : -1)};
            break;
        case 8:  // negative leading terms far below the others: ties and late settling
            p = {p.n, pick(rng, -5000, 5000), pick(rng, -5000, 5000), pick(rng, 0, 3), pick(rng, 0, 3), pick(rng, 0, 3),
                 pick(rng, 1, 8)};
            break;
        default:  // a typical modular sequence
            p = {p.n, pick(rng, 0, 1000), pick(rng, 0, 1000), pick(rng, 0, 1000), pick(rng, 0, 1000), pick(rng, 0, 1000),
                 pick(rng, 1, 1000000)};
    }
    return p;
}

oracle::Wide exact_total(const Params& p) {
    oracle::Wide total = 0;
    for (oracle::Wide t : oracle::exact_terms(p)) total += t;
    return total;
}

TEST_P(FastSearchTest, MatchesReferenceOnRandomInputs) {
    std::mt19937_64 rng(2026);
    int taken = 0;
    for (int trial = 0; trial < 2500; ++trial) {
        const Params p = random_input(rng, trial);
        const std::optional<Answer> fast = fast_search(p, GetParam().options);
        if (!fast) {
            // Negative leading terms may leave the class after the totals pass
            // (a total that is not positive, a walk that has not settled by the
            // end of the first block); otherwise only a total too large does.
            EXPECT_TRUE(!fast_class(p) || p.a0 < 0 || p.a1 < 0 || exact_total(p) >= oracle::Wide(1) << 62)
                << "turned away " << p;
            continue;
        }
        ++taken;
        ASSERT_EQ(*fast, plain_search(p)) << p;
    }
    EXPECT_GT(taken, 1700);
}

// Negative a0 or a1: the class widened, the first left edges walked as the
// reference walks them, with ties there and the best window at the start.
TEST_P(FastSearchTest, NegativeLeadingTermsMatchReference) {
    std::mt19937_64 rng(31337);
    int taken = 0, trials = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const Value n = pick(rng, 2, trial % 6 == 0 ? 4000 : 300);
        const Value a0 = -pick(rng, 0, trial % 3 == 0 ? 3000 : 30), a1 = pick(rng, -30, 30);
        const Params p = trial % 2 ? Params{n, a0, a1, pick(rng, 0, 5), pick(rng, 0, 5), pick(rng, 0, 9), pick(rng, 1, 300)}
                                   : Params{n, a1, a0, pick(rng, 0, 5), pick(rng, 0, 5), pick(rng, 0, 9), -pick(rng, 1, 300)};
        if (!fast_class(p)) continue;
        ++trials;
        const std::optional<Answer> fast = fast_search(p, GetParam().options);
        if (!fast) continue;
        ++taken;
        ASSERT_EQ(*fast, plain_search(p)) << p;
    }
    EXPECT_GT(taken, trials * 2 / 3);
}

// Totals past 2^63: large terms, so that the wrapped total is of either sign
// (a trailing right edge where it is not positive), and a right edge that
// trails back into the first block.
TEST_P(FastSearchTest, WrappedTotalsMatchReference) {
    std::mt19937_64 rng(4242);
    int taken = 0, positive = 0, trials = 400;
    for (int trial = 0; trial < trials; ++trial) {
        // Terms of up to about 2^64 / n, so that the total wraps once or twice;
        // every other input with dividends below 2^52, for the vector kernels.
        const bool narrow = trial % 2;
        const Value n = narrow ? pick(rng, 20000, 70000) : pick(rng, 2000, 8000);
        const Value d = narrow ? pick(rng, Value(1) << 48, Value(1) << 50) : pick(rng, 1, 8) * ((Value(1) << 63) / n);
        const Value a0 = trial % 5 == 0 ? pick(rng, d, 8 * d) : pick(rng, 0, d);
        const Params p{n, a0, pick(rng, 0, d), pick(rng, 0, 1), pick(rng, 1, 2), pick(rng, 0, 1000), d};
        const std::optional<Answer> fast = fast_search(p, GetParam().options);
        if (!fast) continue;
        ASSERT_EQ(*fast, plain_search(p)) << p;
        const oracle::Wide total = exact_total(p);
        if (total < oracle::Wide(1) << 63) continue;
        ++taken;
        positive += Value(std::uint64_t(total)) > 0;
    }
    if (GetParam().options.maxBlocks < 1000) return;  // blocks too long for the check on the wrapped total
    EXPECT_GT(taken, trials / 3);
    EXPECT_GT(positive, taken / 5);
    EXPECT_LT(positive, taken * 4 / 5);
}

TEST_P(FastSearchTest, MatchesBruteForce) {
    std::mt19937_64 rng(77);
    for (int trial = 0; trial < 400; ++trial) {
        Params p{pick(rng, 2, 200), pick(rng, 0, 30), pick(rng, 0, 30), pick(rng, 0, 9), pick(rng, 0, 9),
                 pick(rng, 0, 9), pick(rng, 1, 40)};
        const std::optional<Answer> fast = fast_search(p, GetParam().options);
        ASSERT_TRUE(fast) << p;
        ASSERT_EQ(*fast, oracle::brute_force(p)) << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, FastSearchTest, ::testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FastSearch, DocumentedExamples) {
    EXPECT_EQ(fast_search({5, 1, 2, 1, 1, 0, 100}), (Answer{4, 5}));
    EXPECT_EQ(fast_search({6, 10, 1, 1, 1, 0, 100}), (Answer{5, 6}));
    EXPECT_EQ(fast_search({3, 3, 1, 1, 0, 0, 100}), (Answer{1, 2}));
    EXPECT_EQ(fast_search({2, 1, 1, 1, 0, 0, 100}), (Answer{1, 1}));
    EXPECT_EQ(fast_search({3, 0, 0, 0, 0, 0, 7}), (Answer{3, 0}));
}

// Negative leading terms at the edges of what the first block decides.
TEST(FastSearch, NegativeLeadingTermsAtTheStart) {
    const Params cases[] = {
        {5000, -7, 1000000, 1, 1, 0, 97},       // the best window is term 2 alone
        {5000, 1000000, -7, 0, 0, 5, 97},      // term 1 alone, term 2 negative
        {5000, -1, 3, 0, 1, 0, 2},             // every term 1 after two leading ones: ties everywhere
        {5000, -20, -20, 0, 0, 1, 2},          // the walk settles 40 left edges in, within the first block
        {5000, -40, -40, 0, 0, 1, 2},          // 80 left edges in, in the second block
        {70000, -3, 2, 3, 5, 7, 1000000007},   // several blocks, the first one walked with r moving far
        {70000, 5, -300, 1, 2, 700, 1009},     // a negative term 2 that terms 3 and 4 make up for
    };
    for (const Params& p : cases) {
        const std::optional<Answer> fast = fast_search(p);
        ASSERT_TRUE(fast) << p;
        EXPECT_EQ(*fast, plain_search(p)) << p;
    }
}

// Every term 2^50 from term 3 on, 2^14 of them: the total wraps to a0 + a1
// exactly, so a wrapped total of 0, of 1, and a small negative one.
TEST(FastSearch, WrappedTotalsNearZero) {
    const Value c = Value(1) << 50, d = Value(1) << 51, n = (Value(1) << 14) + 2;
    const Params cases[] = {
        {n, 0, 0, 0, 0, c, d},       // total 0: every window, even the empty one, reaches
        {n, 1, 0, 0, 0, c, d},       // total 1
        {n, 0, 0, 0, 0, c - 1, d},   // 2^14 short of 2^64: -16384
        {n + 5, 3, 9, 0, 0, c, d},   // five terms past the wrap
    };
    for (const Params& p : cases) {
        const std::optional<Answer> fast = fast_search(p, {1, 1 << 15, 2, true});
        ASSERT_TRUE(fast) << p;
        EXPECT_EQ(*fast, plain_search(p)) << p;
    }
}

// Wrapped totals too large for two blocks of the largest term at the first
// blocks' length, not at a shorter one: the engine sums shorter blocks again
// and answers; where the options allow none shorter, it turns the input away.
TEST(FastSearch, WrappedTotalsTooLargeForTheBlocksTakeShorterOnes) {
    struct Case {
        Params p;
        Position firstBlock;  // the first blocks' length at minBlock 2
    };
    const Case cases[] = {
        {{20649, 272234290915185, 301326761433844, 1, 2, 186, 894182063179840}, 7},
        {{40939, 2581498448064608, 276456491338942, 0, 2, 834, 447055825945646}, 10},
    };
    for (const Case& c : cases) {
        const Answer want = plain_search(c.p);
        for (const int threads : {1, 3}) {
            const std::optional<Answer> fast = fast_search(c.p, {threads, 1 << 15, 2, true});
            ASSERT_TRUE(fast) << c.p;
            EXPECT_EQ(*fast, want) << c.p;
        }
        EXPECT_FALSE(fast_search(c.p, {2, 1 << 15, c.firstBlock, true})) << c.p;
    }
}

TEST(FastSearch, TurnsAwayWhatItCannotProve) {
    EXPECT_FALSE(fast_search({8, -5, 3, 2, -1, 1, 7}));          // a negative multiplier
    EXPECT_FALSE(fast_search({8, -5, 3, 2, 1, 1, 7}));           // term 3 is negative
    EXPECT_FALSE(fast_search({8, -50, 3, 0, 1, 1, 7}));          // a total below 0
    EXPECT_FALSE(fast_search({19395, -21, 3, 3, 1, 23, 1}));     // every term from 3 on 0: a total of -18
    // A total of 1, as high as the terms' bound lets it be, is taken.
    const Params justPositive{10, -7, 0, 0, 0, 1, 2};
    ASSERT_TRUE(fast_search(justPositive));
    EXPECT_EQ(*fast_search(justPositive), plain_search(justPositive));
    EXPECT_FALSE(fast_search({5000, -200, -200, 0, 0, 1, 2}));   // not settled within 128 left edges
    EXPECT_FALSE(fast_search({1, 5, 3, 1, 1, 0, 100}));          // n below 2
    EXPECT_FALSE(fast_search({5, 1, 2, 1, 1, 0, 0}));            // divisor 0
    EXPECT_FALSE(fast_search({5, 1, 2, 1, 1, 0, LLONG_MIN}));    // divisor with no magnitude
    EXPECT_FALSE(fast_search({5, LLONG_MAX, 2, 1, 1, 0, 100}));  // the step would wrap
    // Totals past 2^63: terms so large that a window and a block could wrap,
    // and a negative a0.
    EXPECT_FALSE(fast_search({1000, Value(1) << 61, 5, 1, 1, 0, Value(1) << 61}));
    EXPECT_FALSE(fast_search({Value(1) << 20, 5, 3, 1, 0, 58, Value(1) << 57}));  // before any block is summed
    EXPECT_FALSE(fast_search({(Value(1) << 14) + 2, -1, 0, 0, 0, Value(1) << 50, Value(1) << 51}));
    // A short input whose bound allows 2^62 is turned away by its first terms
    // where they reach it, and taken where its sums stay small.
    EXPECT_FALSE(fast_search({60000, 1, 46, 4, 1, 661, 337453936115521053}));
    const Params slow{60000, 1, 46, 0, 1, 661, 337453936115521053};
    ASSERT_TRUE(fast_search(slow));
    EXPECT_EQ(*fast_search(slow), plain_search(slow));
    // In the class by its parameters, but the doubled total does not fit.
    const Params big{4, Value(1) << 61, Value(1) << 61, 0, 0, 0, 3};
    ASSERT_TRUE(fast_class(big));
    EXPECT_FALSE(fast_search(big));
}

// Leading terms whose negative sum the first blocks' walk needs more left
// edges to leave behind than it may take are turned away before any block is
// summed; the bound is tight where every term from 3 on is m - 1. Terms 1 from
// the third on, n = 5000: blocks of 64, the walk hands over at left edge 128,
// and with a0 + a1 = -125 it settles there.
TEST(FastSearch, TurnsAwayLeadingTermsTooNegativeToSettleInTime) {
    const Params settles{5000, -62, -63, 0, 0, 1, 2};
    ASSERT_TRUE(fast_search(settles));
    EXPECT_EQ(*fast_search(settles), plain_search(settles));
    EXPECT_FALSE(fast_search({5000, -63, -63, 0, 0, 1, 2}));
    EXPECT_FALSE(fast_search({5000, 0, -126, 0, 0, 1, 2}));
    // Terms of 0 to 146 leave a0 + a1 = -90045 behind no sooner than left
    // edge 618, where the walk would hand over at 192.
    EXPECT_FALSE(fast_search({37190, -7411, -82634, 1, 0, 1235795645057, 147}));
}

TEST(FastClass, DoublesOnlyWhereEveryDividendIsBelow2To53) {
    const Value two52 = Value(1) << 52;
    const struct {
        Params p;
        bool exact;
    } cases[] = {
        {{10, 1, 2, 3, 5, 7, 1000000007}, true},
        {{10, 1, 2, 1, 1, 0, two52}, true},                 // 2 * (2^52 - 1) < 2^53
        {{10, 1, 2, 1, 1, 2, two52}, false},                // 2^53 exactly
        {{10, 1, 2, 1, 1, 0, two52 + 1}, false},            // a modulus past 2^52
        {{10, 1, 2, Value(1) << 40, 0, 0, Value(1) << 13}, true},
        {{10, 1, 2, Value(1) << 41, 0, 0, Value(1) << 13}, false},
        {{10, 1, 2, 0, 0, 2 * two52 - 1, 3}, true},         // quotients near 2^51.4
        {{10, 1, 2, 0, 0, two52 - 1, 1}, true},             // modulus 1: the quotient is the dividend
        {{10, 1, 2, 0, 0, two52, 1}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(fast_class(c.p)->doubles_exact, c.exact) << c.p;
}

}  // namespace
