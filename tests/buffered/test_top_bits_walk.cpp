// The walk on top bits regenerated from checkpoints, in stretches of random
// length: wherever it stops, the state it hands over to the edge moves holds
// twice its window's sum as the generator's running sums give it, and where
// it walks every left edge its records are the reference's answer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "buffered/checkpoints.h"
#include "buffered/top_bits_walk.h"
#include "core/plain_search.h"
#include "printing.h"
#include "running_sums.h"

using namespace morvilan;

namespace {

using testing_support::doubled_prefix_sums;

TEST(TopBitsWalk, HandsOverTheWindowsSum) {
    if (!TopBitsWalk::available()) GTEST_SKIP() << "not on this machine";
    std::mt19937_64 rng(5);
    const Params inputs[] = {
        {20000, -227197557631456489, 301542871877751799, 4, -2, -503577688097611593, -621990369748576810},
        {20000, Value(rng()), Value(rng()), Value(rng()), Value(rng()), Value(rng()), Value(rng())},
        {20000, 742017312472373, 50147362650804, 905, -936, -683603649387588, -752269615766699},
        {20000, 1, 0, -2, 3, 3, 0},  // grows slowly: the walk stops early
    };
    for (const Params& p : inputs) {
        const std::vector<std::uint64_t> q = doubled_prefix_sums(p);
        const Checkpoints c = totals_with_checkpoints(p, 100);
        const Answer start = starting_answer(p.n);
        Stitched w{{1, 0, 0}, start.bestR - start.bestL, start.bestL};
        TopBitsWalk top(p, c, 2);
        bool kept = true;
        while (kept && w.at.l <= p.n && w.at.r < p.n && !answer_settled(c.total, w.bestLen)) {
            const Position before = w.at.l;
            kept = top.run_through(w, std::min(p.n, w.at.l + Position(rng() % 3000)));
            ASSERT_TRUE(w.at.l > before || !kept) << p;
            Stitched handed = w;
            top.hand_over(handed);
            if (handed.at.l <= p.n && handed.at.r < p.n) {
                ASSERT_EQ(handed.at.s2, q[std::size_t(handed.at.r)] - q[std::size_t(handed.at.l - 1)])
                    << p << " l " << handed.at.l << " r " << handed.at.r;
            }
        }
        if (w.at.l > p.n) {
            EXPECT_EQ((Answer{w.bestL, w.bestL + w.bestLen}), plain_search(p)) << p;
        }
    }
}

}  // namespace
