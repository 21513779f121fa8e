// Chunks walked from the floor against the reference steps, with a walker of
// the test's own over stored prefix sums: wherever floor_chunks leaves the
// walk, ended or not, the reference's steps from there give the reference's
// answer, and a walk it did not end is the true walk at that left edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/plain_search.h"
#include "floor/floor_chunks.h"
#include "printing.h"
#include "running_sums.h"

using namespace morvilan;

namespace {

// The reference's edge moves over the doubled prefix sums q, asking `stop`
// every `every` left edges.
class StoredWalk {
public:
    StoredWalk(const Params& p, Position every)
        : q_(testing_support::doubled_prefix_sums(p)), n_(p.n), total_(totals_pass(p)), every_(every) {}

    FloorWalk operator()(FloorWalk w, Position last, const FloorStop& stop) const {
        for (Position polled = 0; w.l <= last; ++w.l, ++polled) {
            if (polled % every_ == 0 && stop(w)) break;
            while (w.r < n_ && !reaches(w.l, w.r)) ++w.r;
            if (w.r == n_) break;
            if (w.r - w.l < w.bestLen) w.bestLen = w.r - w.l, w.bestL = w.l;
            if (w.bestLen == 0) {  // settled under a positive total
                ++w.l;
                break;
            }
        }
        return w;
    }

    // The answer from `w` on by the reference's steps, records at r = n included.
    Answer finish(FloorWalk w) const {
        for (; w.l <= n_ && w.bestLen > 0; ++w.l) {
            while (w.r < n_ && !reaches(w.l, w.r)) ++w.r;
            if (w.r - w.l < w.bestLen && reaches(w.l, w.r)) w.bestLen = w.r - w.l, w.bestL = w.l;
        }
        return {w.bestL, w.bestL + w.bestLen};
    }

    FloorWalk start(Position l) const {
        FloorWalk w{1, 0, n_ - 1, 1};
        return (*this)(w, l - 1, [](const FloorWalk&) { return false; });
    }

    Value total() const { return total_; }

private:
    bool reaches(Position l, Position r) const {
        return Value(q_[std::size_t(r)] - q_[std::size_t(l - 1)]) >= total_;
    }

    std::vector<std::uint64_t> q_;
    Position n_;
    Value total_;
    Position every_;
};

struct Case {
    Params p;
    // Whether the floor settles the walk to its end. Where it does not, the
    // exact walk may still have got there while the others gave up.
    bool settles;
};

// Windows that grow far ahead of the left edge, where the floor settles the
// walk (divisor 0 and signed remainders); short windows whose walks from the
// floor keep below the true one, and a walk settled by a record of length 0
// in the first stretch.
const Case kCases[] = {
    {{204000, 219, 852, 85, 57, 60, 0}, true},
    {{203000, 66, 339, 308, 837, 617, 0}, true},
    {{200000, 6851265376491149528, -3093991655860890692, 3, -4, -2151019999444435896, 605459089548948495}, true},
    {{204000, 428, 536, 44, 50, 57, 0}, false},
    {{202000, 392, 358, 10, 9, 51, 0}, false},
    {{203000, 2153006776784223806, -503208, 3, -3, -2451998363597916463, 957146537969149611}, false},
    {{200000, 428, 536, 44, 50, 57, 0}, true},
};

TEST(FloorChunks, TheReferenceGoesOnFromWhereverTheWalkIsLeft) {
    int leftBefore = 0;
    for (const Case& c : kCases) {
        for (const Position every : {1, 97}) {
            const StoredWalk walk(c.p, every);
            ASSERT_GT(walk.total(), 0) << c.p;
            const Answer want = plain_search(c.p);
            const FloorWalk start = walk.start(3);
            for (const int threads : {2, 3, 5, 8}) {
                for (const Position warm : {700, 5000}) {
                    const FloorWalk f = floor_chunks(c.p.n, start, walk, {threads, warm});
                    const bool ended = floor_walk_ended(f, c.p.n) || f.bestLen == 0;
                    if (c.settles) {
                        EXPECT_TRUE(ended) << c.p << " on " << threads << ", warm-up " << warm;
                    }
                    ASSERT_EQ(walk.finish(f), want) << c.p << " on " << threads << ", warm-up " << warm;
                    if (ended) continue;
                    ++leftBefore;
                    const FloorWalk truth = walk.start(f.l);
                    EXPECT_EQ(f.r, truth.r) << c.p;
                    EXPECT_EQ(f.bestLen, truth.bestLen) << c.p;
                    EXPECT_EQ(f.bestL, truth.bestL) << c.p;
                }
            }
        }
    }
    EXPECT_GT(leftBefore, 0) << "no walk was left before its end";
}

// Too few left edges for the chunks and their warm-ups: the walk is left as it was.
TEST(FloorChunks, LeavesShortWalksAlone) {
    const Params p{20000, 219, 852, 85, 57, 60, 0};
    const StoredWalk walk(p, 1);
    const FloorWalk start = walk.start(3);
    const FloorWalk f = floor_chunks(p.n, start, walk, {4, 2000});
    EXPECT_EQ(f.l, start.l);
    EXPECT_EQ(f.r, start.r);
}

}  // namespace
