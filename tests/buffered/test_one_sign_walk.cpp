// The walk in bands, where every term from the fifth on has one sign, against
// the reference steps: on its own from left edge 1, and through the engine.
#include <gtest/gtest.h>

#include <random>

#include "buffered/buffered_search.h"
#include "buffered/one_sign_walk.h"
#include "core/plain_search.h"
#include "engine_config.h"
#include "one_sign_inputs.h"
#include "printing.h"

using namespace morvilan;
using testing_support::one_sign_input;
using testing_support::pick;

namespace {

// Divisors from 2 to 2^62: sums that never wrap, that wrap now and then, and
// that wrap every few terms (where steps may cross a band, and it declines).
TEST(OneSignWalk, MatchesReferenceFromTheFirstLeftEdge) {
    std::mt19937_64 rng(2024);
    int walked = 0, trials = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const Position segment = pick(rng, 8, 64);
        const Params p = one_sign_input(rng, pick(rng, 5, trial % 5 == 0 ? 5000 : 800), int(pick(rng, 1, 62)));
        const std::optional<OneSignCheckpoints> c = one_sign_checkpoints(p, segment, 2);
        ASSERT_TRUE(c) << p;
        const Position length = segment * pick(rng, 1, 8);
        const std::optional<Answer> got = one_sign_walk(p, *c, {1, 0, 0}, length, int(pick(rng, 1, 4)));
        ++trials;
        if (!got) continue;
        ++walked;
        ASSERT_EQ(*got, plain_search(p)) << p << " segment " << segment << " length " << length;
    }
    EXPECT_GT(walked, trials * 3 / 4);
}

// Every term, the total and every window's doubled sum a multiple of 2^58:
// windows whose doubled sum is exactly a band's edge (2^63, or the total),
// where one off makes a different walk; and terms 3 and 4 of the other sign.
TEST(OneSignWalk, MatchesReferenceWhereSumsMeetTheBandsEdges) {
    std::mt19937_64 rng(58);
    const Value q = Value(1) << 58;
    int walked = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const Value A = pick(rng, -1, 1), B = pick(rng, -1, 1), m = q * pick(rng, 2, 5);
        const Value C = (rng() % 2 ? 1 : -1) * q * pick(rng, 2 * (m / q), 12);
        const Params p{pick(rng, 5, 600), q * pick(rng, -20, 20), q * pick(rng, -20, 20), A, B, C, rng() % 2 ? m : -m};
        const Position segment = pick(rng, 8, 24);
        const std::optional<OneSignCheckpoints> c = one_sign_checkpoints(p, segment, 1);
        ASSERT_TRUE(c) << p;
        const std::optional<Answer> got = one_sign_walk(p, *c, {1, 0, 0}, segment * pick(rng, 1, 4), 2);
        if (!got) continue;
        ++walked;
        ASSERT_EQ(*got, plain_search(p)) << p << " segment " << segment;
    }
    EXPECT_GT(walked, 1000);
}

// Long left edges' runs under a total that is not positive (the right edge
// waits below 4 while the window's sum climbs to its band's top), right
// edges that reach n, long right edges' runs, and the engine's own choice of
// the walk.
TEST(OneSignWalk, MatchesReferenceThroughTheEngine) {
    const Params cases[] = {
        {200000, 2474913802110528348, -182, -3, 3, -780082125432408493, -1502481437191},
        {200000, -929, -558193, -4, 4, -2498159078251043355, -2895914767653096},
        {200000, 7962362, 9597970, -2, -4, 2691976348452895584, -227601684199793785},
        {200000, -7517, -4, 2, -4, 354529364113378114, 24289781397210},
        {200000, 5, 7, 1, 1, 1000, 100},  // no sum wraps: the running maximum's closed form
        // Totals the first two terms make, which no later window reaches:
        // the right edge runs to n in one grow.
        {200000, 4733892325508090140, -521786215369851871, 0, -4, -9105543495935449771, -34540446},
        {200000, 5428451369750650378, -1571868352233544418, -1, 2, -6179416810015155018, -55116848},
    };
    for (const Params& p : cases)
        for (int threads : {1, 3})
            EXPECT_EQ(buffered_search(p, {0, 0, 64, 4096, 4, false, -1, 256, threads}), plain_search(p))
                << p << " threads " << threads;
}

// Divisors past 2^61 whose steps may cross a band: the walk in bands
// declines, and the other ways go on from its checkpoints, 2 and 3 of its
// segments to one of theirs (segments of 4096 and 6144 terms, its of 2048).
TEST(OneSignWalk, DeclinesToTheOtherWaysOnItsCheckpoints) {
    const Params cases[] = {
        {40000, -1021, 1, 1, 0, 4980579885076443080, 3012716801800452564},
        {40000, -32, -1, 0, -1, 3393802927664730000, 2549806889828504189},
        {40000, -1, 93666338805565250, 0, -1, -4693044976631921281, 4256705226721832207},
    };
    for (const Params& p : cases) {
        const std::optional<OneSignCheckpoints> c = one_sign_checkpoints(p, 2048, 2);
        ASSERT_TRUE(c) << p;
        EXPECT_FALSE(one_sign_walk(p, *c, {1, 0, 0}, 4096, 2)) << p;
        for (const Position segment : {4096, 6144})
            for (int stepped : {1, 0})
                EXPECT_EQ(buffered_search(p, {0, 0, segment, 4096, 4, false, -1, 256, 2, stepped}), plain_search(p))
                    << p << " segment " << segment << " stepped " << stepped;
    }
}

}  // namespace
