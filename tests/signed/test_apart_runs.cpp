// The lanes of sign-pair runs that share their residues, each build against
// the runs' own terms made by the step itself.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "engine_config.h"
#include "printing.h"
#include "signed/apart_runs.h"
#include "signed/signed_checkpoints.h"

using namespace morvilan;
using testing_support::pick;

namespace {

using U = std::uint64_t;

// A lane as the reference makes it: its last two terms themselves.
struct Lane {
    Value x, y, prefix, trough, late;
    bool live;
};

ApartRuns as_runs(const std::array<Lane, 4>& lanes, U m) {
    ApartRuns s{};
    const Value rx = lanes[0].x < 0 ? lanes[0].x + Value(m) : lanes[0].x;
    const Value ry = lanes[0].y < 0 ? lanes[0].y + Value(m) : lanes[0].y;
    s.x = U(rx), s.y = U(ry);
    for (int k = 0; k < 4; ++k) {
        s.prefix[k] = lanes[std::size_t(k)].prefix, s.trough[k] = lanes[std::size_t(k)].trough;
        s.latePeak[k] = lanes[std::size_t(k)].late;
        s.sx[k] = U(0) - U(lanes[std::size_t(k)].x < 0), s.sy[k] = U(0) - U(lanes[std::size_t(k)].y < 0);
        s.alive |= unsigned(lanes[std::size_t(k)].live) << k;
    }
    return s;
}

bool meet(const std::array<Lane, 4>& lanes) {
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
            const Lane &p = lanes[std::size_t(a)], &q = lanes[std::size_t(b)];
            if (p.live && q.live && (p.x < 0) == (q.x < 0) && (p.y < 0) == (q.y < 0)) return true;
        }
    return false;
}

// Up to `to` steps of every segment's lanes, until a step after which two
// live lanes of one segment have the same signs; returns the steps made.
Position reference_steps(const Params& p, std::vector<std::array<Lane, 4>>& segments, Position from, Position to) {
    for (Position t = from; t < to; ++t) {
        bool met = false;
        for (std::array<Lane, 4>& lanes : segments) {
            for (Lane& l : lanes) {
                const Value term = step(p, l.x, l.y);
                l.x = l.y, l.y = term;
                if (!l.live) continue;
                l.prefix = wrap_add(l.prefix, term);
                l.trough = std::min(l.trough, l.prefix), l.late = std::max(l.late, l.prefix);
            }
            met = met || meet(lanes);
        }
        if (met) return t + 1;
    }
    return to;
}

const std::pair<const char*, Position (*)(const ApartConstants&, ApartRuns*, int, Position, Position)> kBuilds[] = {
    {"portable", apart_steps_portable}, {"avx2", apart_steps_avx2}};

}  // namespace

// Random inputs whose dividends never wrap, each segment's four lanes from
// the same residues with random signs (a residue of 0 has only +), some lanes
// not live; sums near the ends of the range, where they wrap.
TEST(ApartRuns, LanesMatchTheirOwnTerms) {
    std::mt19937_64 rng(321);
    int stopped = 0, ran = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const Value m = trial % 5 == 0 ? pick(rng, 1, 9) : pick(rng, 2, Value(1) << pick(rng, 3, 55));
        const Value limit = (Value(1) << 62) / m;
        // One in four takes each term from the one two before alone, where
        // lanes with different signs never meet.
        const bool older = trial % 4 == 0;
        const Params p{1000, 0, 0, older ? 1 : pick(rng, -std::min<Value>(limit, 3000), std::min<Value>(limit, 3000)),
                       older ? 0 : pick(rng, -std::min<Value>(limit, 3000), std::min<Value>(limit, 3000)),
                       older ? 0 : pick(rng, -m, m), rng() % 2 ? m : -m};
        if (!dividends_never_wrap(p)) continue;
        const int count = int(pick(rng, 1, 4));
        std::vector<std::array<Lane, 4>> segments(static_cast<std::size_t>(count));
        std::vector<ApartRuns> runs;
        for (std::array<Lane, 4>& lanes : segments) {
            const Value rx = pick(rng, 0, m - 1), ry = pick(rng, 0, m - 1);
            for (int k = 0; k < 4; ++k) {
                // Random signs, or each lane its own sign pair.
                const bool sx = older ? k >> 1 : rng() % 2, sy = older ? k & 1 : rng() % 2;
                const Value sum = rng() % 3 == 0 ? Value(rng()) : pick(rng, -1000, 1000);
                lanes[std::size_t(k)] = {rx != 0 && sx ? rx - m : rx, ry != 0 && sy ? ry - m : ry, sum, sum, INT64_MIN,
                                         rng() % 4 != 0};
            }
            runs.push_back(as_runs(lanes, U(m)));
        }
        const ApartConstants k{U(p.A), U(p.B), U(p.C), U(m)};
        const Position to = pick(rng, 65, 400);
        std::vector<std::array<Lane, 4>> want = segments;
        const Position wantStop = reference_steps(p, want, 64, to);
        stopped += wantStop < to, ++ran;
        for (const auto& [name, steps] : kBuilds) {
            if (std::string(name) == "avx2" && !apart_steps_avx2_available()) continue;
            std::vector<ApartRuns> got = runs;
            ASSERT_EQ(steps(k, got.data(), count, 64, to), wantStop) << name << " " << p;
            for (int g = 0; g < count; ++g) {
                const ApartRuns expect = as_runs(want[std::size_t(g)], U(m));
                ASSERT_EQ(got[std::size_t(g)].x, expect.x) << name << " " << p;
                ASSERT_EQ(got[std::size_t(g)].y, expect.y) << name << " " << p;
                for (int l = 0; l < 4; ++l) {
                    ASSERT_EQ(got[std::size_t(g)].sx[l], expect.sx[l]) << name << " " << p << " lane " << l;
                    ASSERT_EQ(got[std::size_t(g)].sy[l], expect.sy[l]) << name << " " << p << " lane " << l;
                    ASSERT_EQ(got[std::size_t(g)].prefix[l], expect.prefix[l]) << name << " " << p << " lane " << l;
                    ASSERT_EQ(got[std::size_t(g)].trough[l], expect.trough[l]) << name << " " << p << " lane " << l;
                    ASSERT_EQ(got[std::size_t(g)].latePeak[l], expect.latePeak[l]) << name << " " << p << " lane " << l;
                }
            }
        }
    }
    EXPECT_GT(stopped, ran / 4);         // lanes that came to the same signs
    EXPECT_GT(ran - stopped, ran / 10);  // and lanes that went to the end apart
}
