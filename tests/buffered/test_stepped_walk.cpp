// The reference's steps from the checkpoints, walked in pieces whose right
// edge may stop inside a grow: every piece goes on where the last one
// stopped, and the pieces together make the walk that one run makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "buffered/checkpoints.h"
#include "buffered/stepped_walk.h"
#include "core/plain_search.h"
#include "printing.h"

using namespace morvilan;

namespace {

// Windows far ahead of the left edge (long grows), trailing it, and sums
// that never wrap (whose checkpoints let the walk pass whole segments).
TEST(SteppedWalk, StopsInsideAGrowAndGoesOnFromThere) {
    const Params cases[] = {
        {40000, 77, 5, 1, 1, 3, 1000000000000000000},
        {40000, 2153006776784223806, -503208, 3, -3, -2451998363597916463, 957146537969149611},
        {40000, 23171, -46021308382, 0, -2, -2141479212492411625, -23359115333563594},
        {40000, 5, 7, 1, 1, 1000, 100},
    };
    std::mt19937_64 rng(17);
    int insideGrows = 0;
    for (const Params& p : cases) {
        for (const Position segment : {16, 1024}) {
            const Checkpoints c = totals_with_checkpoints(p, segment);
            const Answer start = starting_answer(p.n);
            SteppedWalk whole(p, c, {1, 0, 0}, start.bestR - start.bestL, start.bestL);
            whole.run_through(p.n);
            SteppedWalk pieces(p, c, {1, 0, 0}, start.bestR - start.bestL, start.bestL);
            while (!pieces.done()) {
                const WalkState at = pieces.state();
                pieces.run_through(std::min(p.n, at.l + Position(rng() % 50)), at.r + 1 + Position(rng() % 300));
                const WalkState now = pieces.state();
                ASSERT_TRUE(now.l > at.l || now.r > at.r) << p << ": no move from " << at.l << ", " << at.r;
                insideGrows += now.l == at.l;
            }
            EXPECT_EQ(pieces.state().l, whole.state().l) << p << " segment " << segment;
            EXPECT_EQ(pieces.state().r, whole.state().r) << p;
            EXPECT_EQ(pieces.state().s2, whole.state().s2) << p;
            EXPECT_EQ(pieces.best_length(), whole.best_length()) << p;
            EXPECT_EQ(pieces.best_left(), whole.best_left()) << p;
        }
    }
    EXPECT_GT(insideGrows, 20);
}

}  // namespace
