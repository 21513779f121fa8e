// The edge runs against the edge steps they stand for, one move at a time, on
// random doubled prefix sums: each run must stop at a state the steps pass
// through, with the same records and doubled sum, within its bounds. The
// vector runs need AVX-512; the loops run everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "buffered/edge_runs.h"

using namespace morvilan;

namespace {

using U = std::uint64_t;

// q(0) .. q(size - 1) from random terms: small ones, where sums reach the
// total often and ties are many, or any 64-bit ones, where sums wrap.
std::vector<Value> random_sums(std::mt19937_64& rng, Position size, bool small) {
    std::vector<Value> q(static_cast<std::size_t>(size));
    U sum = 0;
    for (Value& v : q) {
        v = Value(sum);
        const U term = small ? U(Value(rng() % 7) - 3) : rng();
        sum += 2 * term;
    }
    return q;
}

// The steps from `from`, one move each, until they reach (l, r); false if
// they would pass it or a bound first.
bool steps_reach(const std::vector<Value>& q, EdgeRun from, Position l, Position r, Position lLast,
                 Position rStop, Value total, EdgeRun& out) {
    EdgeRun w = from;
    while (w.l < l || w.r < r) {
        if (w.l > lLast || w.r >= rStop) return false;
        const U s2 = U(q[std::size_t(w.r)]) - U(q[std::size_t(w.l - 1)]);
        if (Value(s2) < total) {
            ++w.r;
        } else {
            if (w.r - w.l < w.bestLen) w.bestLen = w.r - w.l, w.bestL = w.l;
            ++w.l;
        }
    }
    w.s2 = U(q[std::size_t(w.r)]) - U(q[std::size_t(w.l - 1)]);
    out = w;
    return w.l == l && w.r == r;
}

enum class Kind { right, left, loops };

void check_runs(Kind kind) {
    if (kind != Kind::loops && !edge_runs_available()) GTEST_SKIP() << "no AVX-512 here";
    std::mt19937_64 rng(kind == Kind::right ? 78 : 77);
    const Value totals[] = {0, 1, -1, Value(1) << 62, -(Value(1) << 62), INT64_MAX, INT64_MIN, 10, -10};
    int moved = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const Position size = 40 + Position(rng() % 400);
        const std::vector<Value> q = random_sums(rng, size, trial % 2 == 0);
        // Two blocks of the same sums, as the two streams hold them, each with
        // the sum before its first position.
        const Position lBase = 1 + Position(rng() % 40), rBase = 1 + Position(rng() % 40);
        EdgeRun w{q.data() + lBase, lBase, q.data() + rBase, rBase, 0, 0, 0, 0, 0};
        w.l = lBase + Position(rng() % 40);
        w.r = std::max(rBase - 1, w.l - 1 + Position(rng() % 60) - 20);
        const Position lLast = std::min(size - 1, w.l + Position(rng() % 300));
        const Position rStop = std::min(size - 1, w.r + 1 + Position(rng() % 300));
        if (w.l > lLast || w.r >= rStop) continue;
        w.s2 = U(q[std::size_t(w.r)]) - U(q[std::size_t(w.l - 1)]);
        w.bestLen = Position(rng() % 100) - 50, w.bestL = 7;
        const Value total = rng() % 3 == 0 ? totals[rng() % 9] : Value(rng());
        const EdgeRun from = w;
        bool longRuns = true;
        if (kind == Kind::left) left_runs(w, lLast, rStop, total);
        else if (kind == Kind::right) right_runs(w, lLast, rStop, total);
        else longRuns = scalar_runs(w, lLast, rStop, total);
        ASSERT_LE(w.l, lLast + 1) << trial;
        ASSERT_LE(w.r, rStop) << trial;
        EdgeRun expected;
        ASSERT_TRUE(steps_reach(q, from, w.l, w.r, lLast, rStop, total, expected)) << trial;
        EXPECT_EQ(w.s2, expected.s2) << trial;
        EXPECT_EQ(w.bestLen, expected.bestLen) << trial;
        EXPECT_EQ(w.bestL, expected.bestL) << trial;
        moved += w.l != from.l || w.r != from.r;
        // The loops have no look to fit: they go on to a bound, or say that
        // the runs turned short.
        if (kind == Kind::loops) {
            EXPECT_TRUE(w.l == lLast + 1 || w.r == rStop || !longRuns) << trial;
        }
    }
    // Most trials leave room for a whole look: the runs must take them.
    EXPECT_GT(moved, 2000);
}

TEST(EdgeRuns, RightRunsMoveAsTheSteps) { check_runs(Kind::right); }
TEST(EdgeRuns, LeftRunsMoveAsTheSteps) { check_runs(Kind::left); }
TEST(EdgeRuns, LoopsMoveAsTheSteps) { check_runs(Kind::loops); }

}  // namespace
