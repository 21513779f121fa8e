// The divisor-0 walk, every way (branches, conditional moves, prefix sums the
// walk or a thread makes, their top bits from a pool or from the walk, chunks
// from the floor) and switching between them on short stretches, against the
// reference steps.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "buffered/checkpoint_top_bits.h"
#include "buffered/checkpoints.h"
#include "core/plain_search.h"
#include "engine_config.h"
#include "printing.h"
#include "wrapping/coarse_walk.h"
#include "wrapping/wrapping_total.h"
#include "wrapping/wrapping_walk.h"

using namespace morvilan;
using testing_support::pick;

namespace {

const WrappingWalkOptions kWays[] = {
    {1 << 14, 1 << 22, 0, 0}, {1 << 14, 1 << 22, 1, 0}, {1 << 14, 1 << 22, 2, 0}, {1 << 14, 1 << 22, 3, 0},
    {1 << 14, 1 << 22, 4, 1}, {1 << 14, 1 << 22, 5, 1}, {1 << 14, 1 << 22, 6, 0, 1 << 17, 1, 2}, {1 << 14, 1 << 22, 7, 0},
    {3, 5, -1, 0}, {1, 1, -1, 0}, {3, 5, -1, 0, 5, 1, 1}};

Value any_value(std::mt19937_64& rng) {
    static const Value special[] = {0, 1, -1, 2, LLONG_MAX, LLONG_MIN};
    return rng() % 4 == 0 ? special[rng() % 6] : Value(rng());
}

TEST(WrappingWalk, MatchesReferenceEveryWay) {
    std::mt19937_64 rng(606);
    for (int trial = 0; trial < 1500; ++trial) {
        const bool small = trial % 3 == 0;  // small steps: sums that wrap late, or never
        auto any = [&] { return small ? pick(rng, -3, 3) : any_value(rng); };
        const Params p{pick(rng, -2, trial % 10 == 0 ? 5000 : 200), any(), any(), any(), any(), any(), 0};
        const Answer want = plain_search(p);
        for (const WrappingWalkOptions& way : kWays) ASSERT_EQ(wrapping_walk(p, totals_pass(p), way), want) << p;
    }
}

// Long enough for many blocks of prefix sums; stretches short enough that the
// ways take turns.
TEST(WrappingWalk, LongSequencesEveryWay) {
    std::mt19937_64 rng(909);
    const WrappingWalkOptions ways[] = {{1 << 14, 1 << 22, 2, 0},      {1 << 14, 1 << 22, 3, 0},
                                        {1 << 14, 1 << 22, 4, 1},      {1 << 14, 1 << 22, 5, 1},
                                        {1 << 14, 1 << 22, 6, 0, 1 << 17, 1, 3}, {1 << 14, 1 << 22, 7, 0},
                                        {999, 5000, -1, 1, 700, 1, 2}};
    for (int trial = 0; trial < 12; ++trial) {
        const bool small = trial % 4 == 3;
        auto any = [&] { return small ? pick(rng, 0, 3) : any_value(rng); };
        const Params p{pick(rng, 200000, 400000), any(), any(), any(), any(), any(), 0};
        const Answer want = plain_search(p);
        for (const WrappingWalkOptions& way : ways) ASSERT_EQ(wrapping_walk(p, wrapping_total(p), way), want) << p;
    }
    // Equal terms and 0, 1, 2, ...: windows whose doubled sum is exactly the
    // total, also where an edge steps from one block of prefix sums to the next.
    for (const Params& p : {Params{300000, 1, 1, 0, 1, 0, 0}, Params{300001, 2, 2, 0, 1, 0, 0}, Params{300000, 0, 1, 0, 1, 1, 0}})
        for (const WrappingWalkOptions& way : ways) EXPECT_EQ(wrapping_walk(p, wrapping_total(p), way), plain_search(p)) << p;
}

// The right edge never past term 2, or at n from the start; all terms 0.
TEST(WrappingWalk, EdgesNearTheStart) {
    const Params cases[] = {
        {3000, 5, -100, 0, 0, 0, 0},   // every term from 3 on is 0: the total is -95, r stays 0
        {3000, 0, 0, 0, 0, 0, 0},
        {3000, 1, 1, 0, 0, 1, 0},      // all ones
        {3, 7, 7, 1, 1, 0, 0},
        {2, 1, 2, 5, 5, 5, 0},
    };
    for (const Params& p : cases)
        for (const WrappingWalkOptions& way : kWays)
            EXPECT_EQ(wrapping_walk(p, wrapping_total(p), way), plain_search(p)) << p;
}


// A one-term record under a positive total settles the answer; a right edge
// that reaches n early leaves the rest to the search from the end, whose last
// reaching left edge is near the end, far from it, a record or none at all;
// a first grow too long for the first stretch by branches goes on by the ways.
TEST(WrappingWalk, SettledAnswersAndRightEdgeAtN) {
    const Params cases[] = {
        {3131, 89, 20, 5159397463411513789, -1392432532442665114, 5219275217223161993, 0},  // settled at 3
        {4782, 67, 71, 1284017083177597805, 1313884893833546124, -8614738280443435392, 0},  // record 54 from the end
        {5777, 58, 13, 30, 22, 40, 0},                                                      // no left edge reaches
        {5165, 39, 86, 39, 43, 33, 0},                                                      // 2382 from the end
        // The first grows past the first stretch's 2^16 moves of the right
        // edge: to n at left edge 30, or under a negative total.
        {200001, 780, 564, 4, 3, 628, 0},
        {200002, 780, 564, 4, 3, 628, 0},
    };
    for (const Params& p : cases)
        for (const WrappingWalkOptions& way : kWays)
            EXPECT_EQ(wrapping_walk(p, wrapping_total(p), way), plain_search(p)) << p;
}

// Chunks walked from the floor under positive totals, on 2 to 7 threads with
// short warm-ups, so that walks from the floor settle some inputs, stop
// others at once or late, and reach n in a chunk or in its warm-up; and where
// they fall back, the walk goes on from the exact chunk's end.
TEST(WrappingWalk, ChunksFromTheFloor) {
    std::mt19937_64 rng(4242);
    for (int trial = 0; trial < 240; ++trial) {
        Params p{pick(rng, 50000, 300000), pick(rng, 0, 999), pick(rng, 0, 999), pick(rng, 0, 99), pick(rng, 0, 99),
                 pick(rng, 0, 99), 0};
        if (trial % 3 == 1) p.a0 = Value(rng()), p.a1 = Value(rng()), p.A = Value(rng()), p.B = Value(rng());
        if (trial % 3 == 2) p.A = pick(rng, -4, 4), p.B = pick(rng, -4, 4);
        WrappingWalkOptions o{1 << 12, 1 << 14};
        o.floorThreads = int(pick(rng, 2, 7));
        o.floorWarmUp = pick(rng, 1, 3000);
        ASSERT_EQ(wrapping_walk(p, wrapping_total(p), o), plain_search(p)) << p << " on " << o.floorThreads;
    }
}

// Totals whose bound has top bits all 0 or all 1 (top(K) = 0 or 65535), where
// the top bits settle little: terms from 3 on are all C, and a0 puts the total
// just above -2^63 + 2^48 (the right edge grows about once in 2^16 left edges,
// so that the walk gets past its first ones) or just below 2^63.
TEST(WrappingWalk, BoundsAtTheEndsOfTheTopBits) {
    std::mt19937_64 rng(2024);
    const std::uint64_t low = std::uint64_t(LLONG_MIN) + (std::uint64_t(1) << 48) - 1;
    for (int trial = 0; trial < 40; ++trial) {
        const Position n = trial % 2 == 0 ? 3000 : 250000;
        const std::uint64_t a1 = rng(), C = rng();
        const std::uint64_t target = trial % 4 < 2 ? low - rng() % 1000 : std::uint64_t(LLONG_MAX) - rng() % 1000;
        const Value a0 = Value(target - a1 - std::uint64_t(n - 2) * C);
        const Params p{n, a0, Value(a1), 0, 0, Value(C), 0};
        ASSERT_EQ(std::uint64_t(wrapping_total(p)), target);
        const Answer want = plain_search(p);
        for (const WrappingWalkOptions& way : kWays) ASSERT_EQ(wrapping_walk(p, wrapping_total(p), way), want) << p;
    }
}

// Whether the right edge grows, from the top bits alone, against the exact
// difference: where the top bits settle it, they are right. Differences near
// the bound and near every multiple of 2^48, where the lower bits borrow.
TEST(CoarseWalk, TopBitsSettleOnlyWhatTheyCan) {
    std::mt19937_64 rng(1717);
    const std::uint64_t half = std::uint64_t(1) << 63;
    long settled = 0;
    for (int trial = 0; trial < 400000; ++trial) {
        const Value total = trial % 5 == 0 ? any_value(rng) : Value(rng());
        const std::uint64_t qj = rng();
        std::uint64_t u = rng();  // q(r) + 2^63 - q(j)
        if (trial % 3 == 0) u = (std::uint64_t(total) ^ half) + std::uint64_t(pick(rng, -3, 3));
        if (trial % 3 == 1) u = (rng() & ~((std::uint64_t(1) << 48) - 1)) + std::uint64_t(pick(rng, -3, 3));
        const std::uint64_t qr = u + qj - half;
        const bool grows = Value(qr - qj) < total;
        const int byTop = grows_by_top_bits(std::uint16_t(qr >> 48), std::uint16_t(qj >> 48), top_of_bound(total));
        if (byTop >= 0) {
            ASSERT_EQ(byTop == 1, grows) << qr << " " << qj << " " << total;
        }
        settled += byTop >= 0;
    }
    EXPECT_GT(settled, 400000 / 4);  // not a check that settles nothing
}

// The reference steps, a left edge at a time, to compare the top-bit walk's
// state with wherever it stops.
class ReferenceWalk {
public:
    ReferenceWalk(const Params& p, Value total) : p_(p), total_(total), best_(starting_answer(p.n)) {}

    // Left edges before l done; rBefore and rAfter: the right edge before and
    // after left edge l's growth.
    void to(Position l) {
        for (; l_ < l; ++l_) {
            grow();
            if (r_ - l_ < best_.bestR - best_.bestL && wrap_add(sum_, sum_) >= total_) best_ = {l_, r_};
            sum_ = wrap_sub(sum_, next(p_, l_, lx_, ly_));
        }
        rBefore = r_;
        Value rx = rx_, ry = ry_, sum = sum_;
        Position r = r_;
        for (; r < p_.n && wrap_add(sum, sum) < total_; ++r) sum = wrap_add(sum, next(p_, r + 1, rx, ry));
        rAfter = r;
    }
    Position rBefore = 0, rAfter = 0;
    Answer best() const { return best_; }
    // From here on every window that reaches the total is shorter than the best.
    void forget_best() { best_ = {0, std::numeric_limits<Position>::max()}; }

private:
    void grow() {
        while (r_ < p_.n && wrap_add(sum_, sum_) < total_) sum_ = wrap_add(sum_, next(p_, ++r_, rx_, ry_));
    }
    const Params& p_;
    Value total_;
    Answer best_;
    Position l_ = 1, r_ = 0;
    Value sum_ = 0, rx_ = p_.a0, ry_ = p_.a1, lx_ = p_.a0, ly_ = p_.a1;
};

// Each build of the top-bit walk, for the machines that have it.
struct CoarseBuild {
    const char* name;
    bool (*available)();
    void (*steps)(const Params&, Value, CoarseWalk&, Position, CoarseStream&, CoarseStream&);
};
const CoarseBuild kCoarseBuilds[] = {{"avx512", coarse_walk_avx512_available, coarse_steps_avx512},
                                     {"avx2", coarse_walk_avx2_available, coarse_steps_avx2}};

class CoarseWalkBuild : public testing::TestWithParam<CoarseBuild> {};

// The top-bit walk called on its own over stretches of random length, on
// streams it makes and on a pool's: wherever it stops (at the stretch's end,
// or early where the top bits leave too much open, as with small terms that
// grow slowly, also within a grow), every left edge before it is done as the
// reference steps do it, records too, and the walk goes on from there. The inputs' right edges step up from once in a left edge
// or two to once in twenty.
TEST_P(CoarseWalkBuild, StopsWhereTheReferenceStepsAre) {
    if (!GetParam().available()) GTEST_SKIP() << "not on this machine";
    std::mt19937_64 rng(4242);
    std::vector<Params> inputs = {
        {60000, 5, 3, 1, 1, 0, 0},
        {60000, Value(rng()), Value(rng()), Value(rng()), Value(rng()), Value(rng()), 0},
        {60000, 1, 1, 5, 3, 2, 0},
        {60000, 1, 0, -2, 3, 3, 0},  // grows slowly: top bits all but still
        {60000, 13, 8, 5, 3, 2, 0},  // steps up once in 18: bands of fewer rows, where the build has them
        {60000, 1, 4, 6, 3, 1, 0},   // once in 56: fewer still
        {60000, 8, 10, 5, 1, 0, 0},  // steps up 29 times a left edge: a left edge at a time
        // Grows at 0.41 of the left edges (and `5 3 1 1 0 0` here at 0.58):
        // bands of 32 positions near a coin flip, where the build has them.
        {60000, 1, 1, 1, 2, 1, 0},
        // Grows at 0.67, 0.80, 0.89, 0.94 and 0.97 of the left edges: bands
        // of rows with 16, 12, 8, 5 and 3 left edges, where the build has them.
        {60000, 1, 1, 3, 8, 2, 0},
        {60000, 1, 1, 2, 7, 0, 0},
        {60000, 1, 1, 1, 5, 2, 0},
        {60000, 1, 1, 2, 8, 3, 0},
        {60000, 1, 1, 1, 6, 2, 0},
    };
    // Small terms that stay small: nearly every difference is left open.
    for (int i = 0; i < 12; ++i)
        inputs.push_back({60000, pick(rng, -3, 3), pick(rng, -3, 3), pick(rng, -3, 3), pick(rng, -3, 3), pick(rng, -3, 3), 0});
    int early = 0;  // stops short of `last`, over all inputs
    // Streams that make their own blocks, a pool's, and a pool's regenerated
    // from checkpoints, blocks of 80 positions that start anywhere.
    for (const Params& p : inputs)
        for (const int kind : {0, 1, 2}) {
            const Value total = wrapping_total(p);
            // The walk starts past terms 1 and 2, which a right edge that
            // lags (a negative total) passes some left edges later.
            ReferenceWalk ref(p, total);
            Position l = 3;
            for (ref.to(l); ref.rAfter < 2 && l < p.n;) ref.to(++l);
            CoarseWalk w{l, ref.rAfter, ref.best().bestR - ref.best().bestL, ref.best().bestL};
            if (w.r < 2) continue;
            const Checkpoints checkpoints = totals_with_checkpoints(p, 40);
            auto stream = [&] {
                return kind < 2 ? std::make_unique<CoarseStream>(p, kind == 1)
                                : std::make_unique<CoarseStream>(
                                      std::make_shared<CheckpointTopBits>(p, checkpoints, 2), p.n, true, 16);
            };
            const std::unique_ptr<CoarseStream> columnStream = stream(), rowStream = stream();
            CoarseStream &column = *columnStream, &row = *rowStream;
            WalkerCpu cpu;
            std::unique_ptr<CoarseMakers> pool;
            if (kind > 0) pool = std::make_unique<CoarseMakers>(std::vector<CoarseStream*>{&column, &row}, 1, cpu);
            while (w.l <= p.n && w.r < p.n && !answer_settled(total, w.bestLen)) {
                const Position last = std::min(p.n, w.l + pick(rng, 1, 5000));
                // Now and then the records so far forgotten, so that those of
                // every stretch count, not only the few shortest.
                if (pick(rng, 0, 2) == 0) {
                    ref.forget_best();
                    w.bestLen = std::numeric_limits<Position>::max(), w.bestL = 0;
                }
                GetParam().steps(p, total, w, last, column, row);
                early += w.l <= last && w.r < p.n && !answer_settled(total, w.bestLen);
                ref.to(w.l);
                ASSERT_EQ(w.bestLen, ref.best().bestR - ref.best().bestL) << p << " l " << w.l;
                ASSERT_EQ(w.bestL, ref.best().bestL) << p << " l " << w.l;
                // Before w.l's grow, after it, or at a position it passes.
                ASSERT_TRUE(w.r >= ref.rBefore && w.r <= ref.rAfter) << p << " l " << w.l << " r " << w.r;
            }
        }
    EXPECT_GT(early, 10);
}

INSTANTIATE_TEST_SUITE_P(Builds, CoarseWalkBuild, testing::ValuesIn(kCoarseBuilds),
                         [](const testing::TestParamInfo<CoarseBuild>& info) { return std::string(info.param.name); });

}  // namespace
