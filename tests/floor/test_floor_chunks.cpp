// Chunks walked from the floor against the reference steps, with a walker of
// the test's own over stored prefix sums: wherever floor_chunks leaves the
// walk, ended or not, the reference's steps from there give the reference's
// answer, and a walk it did not end is the true walk at that left edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/plain_search.h"
#include "floor/floor_chunks.h"
#include "printing.h"
#include "running_sums.h"

using namespace morvilan;

namespace {

// The reference's edge moves over n positions, where the window from l to r
// reaches the total as Reaches says, asking `stop` every `every` left edges.
template <class Reaches>
class RuleWalk {
public:
    RuleWalk(Position n, Reaches reaches, Position every) : n_(n), reaches_(std::move(reaches)), every_(every) {}

    FloorWalk operator()(FloorWalk w, Position last, const FloorStop& stop) const {
        for (Position polled = 0; w.l <= last; ++w.l, ++polled) {
            if (polled % every_ == 0 && stop(w)) break;
            while (w.r < n_ && !reaches_(w.l, w.r)) ++w.r;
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
            while (w.r < n_ && !reaches_(w.l, w.r)) ++w.r;
            if (w.r - w.l < w.bestLen && reaches_(w.l, w.r)) w.bestLen = w.r - w.l, w.bestL = w.l;
        }
        return {w.bestL, w.bestL + w.bestLen};
    }

    FloorWalk start(Position l) const {
        FloorWalk w{1, 0, n_ - 1, 1};
        return (*this)(w, l - 1, [](const FloorWalk&) { return false; });
    }

private:
    Position n_;
    Reaches reaches_;
    Position every_;
};

// Over the doubled prefix sums q of an input's terms.
struct ReachesOnSums {
    std::vector<std::uint64_t> q;
    Value total;
    bool operator()(Position l, Position r) const {
        return Value(q[std::size_t(r)] - q[std::size_t(l - 1)]) >= total;
    }
};

class StoredWalk : public RuleWalk<ReachesOnSums> {
public:
    StoredWalk(const Params& p, Position every)
        : RuleWalk(p.n, {testing_support::doubled_prefix_sums(p), totals_pass(p)}, every), total_(totals_pass(p)) {}
    Value total() const { return total_; }

private:
    Value total_;
};

struct Case {
    Params p;
    // Whether the floor settles the walk to its end. Where it does not, the
    // exact walk may still have got there while the others gave up.
    bool settles;
};

// Windows that grow far ahead of the left edge, where the floor settles the
// walk (divisor 0 and signed remainders); short windows whose walks from the
// floor keep below the true one; a walk settled by a record of length 0 in
// the first stretch; right edges far faster than the left one.
const Case kCases[] = {
    {{204000, 219, 852, 85, 57, 60, 0}, true},
    {{203000, 66, 339, 308, 837, 617, 0}, true},
    {{200000, 6851265376491149528, -3093991655860890692, 3, -4, -2151019999444435896, 605459089548948495}, true},
    {{204000, 428, 536, 44, 50, 57, 0}, false},
    {{202000, 392, 358, 10, 9, 51, 0}, false},
    {{203000, 2153006776784223806, -503208, 3, -3, -2451998363597916463, 957146537969149611}, false},
    {{200000, 428, 536, 44, 50, 57, 0}, true},
    // Right edges that run ahead at 4 to 15 times the left edge's pace, to n
    // long before the left edge gets there; two of them record at the end.
    {{210000, 1, 1, 5, 3, 2, 0}, true},
    {{250000, 17, 863, 1, 2, 497, 0}, true},
    {{200000, 66, 339, 308, 837, 617, 0}, true},
    {{200000, 397, 888, 567, 439, 626, 0}, true},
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


// A walk whose windows from the first 10 left edges reach the total with six
// terms, and from the others with `window` + 1, except that from left edge
// x - window to x - shortest every window up to term x does: the window
// stays at x and shrinks to one of `shortest` + 1 terms, a record under six
// that nothing later beats.
struct ReachesWithRecordAt {
    Position x, window, shortest;
    bool operator()(Position l, Position r) const {
        return r >= (l <= 10 ? l + 5 : l + window) || (l >= x - window && l <= x - shortest && r >= x);
    }
};

// Such records ending just before, at and after where each chunk starts
// (placed as a first run shows them): each chunk's walk must go on until it
// settles every left edge up to the next chunk's start, or find them.
TEST(FloorChunks, FindsRecordsWhereverTheChunksMeet) {
    constexpr Position kN = 100000, kWarm = 200;
    for (const Position window : {50, 3000}) {
        for (const int threads : {2, 3, 5}) {
            const RuleWalk<ReachesWithRecordAt> plain(kN, {kN + 1, window, 0}, 1);
            const FloorWalk start = plain.start(3);
            ASSERT_EQ(plain.finish(start), (Answer{1, 6}));
            // Where the chunks' walks from the floor start, each thread's first
            // (the first left edges' records, of six terms, settle nothing);
            // the exact walk waits for them after its first stretch, so that
            // on a busy machine it does not end the walk before they start.
            std::mutex m;
            std::map<std::thread::id, Position> first;
            std::atomic<int> started{0};
            auto recording = [&](FloorWalk from, Position last, const FloorStop& stop) {
                if (from.r == from.l - 1 && from.bestLen == kN) {
                    const std::lock_guard<std::mutex> lock(m);
                    if (first.emplace(std::this_thread::get_id(), from.l + kWarm).second) ++started;
                } else if (from.l != start.l) {
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (started < threads - 1 && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                }
                return plain(from, last, stop);
            };
            const FloorWalk settled = floor_chunks(kN, start, recording, {threads, kWarm});
            EXPECT_TRUE(floor_walk_ended(settled, kN)) << "windows of " << window << " on " << threads;
            ASSERT_EQ(first.size(), std::size_t(threads - 1));
            for (const auto& [id, s] : first) {
                for (Position x = s - 3; x <= s + 6; ++x) {
                    for (const Position shortest : {0, 1, 4}) {
                        const RuleWalk<ReachesWithRecordAt> walk(kN, {x, window, shortest}, 1);
                        const Answer want{x - shortest, x};
                        ASSERT_EQ(walk.finish(start), want);
                        const FloorWalk f = floor_chunks(kN, start, walk, {threads, kWarm});
                        ASSERT_EQ(walk.finish(f), want) << "windows of " << window << " on " << threads;
                    }
                }
            }
        }
    }
}

}  // namespace
