// The buffered engine against the reference steps, on inputs of every kind.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "buffered/buffered_search.h"
#include "core/plain_search.h"
#include "engine_config.h"
#include "printing.h"

using namespace morvilan;

namespace {

using Config = testing_support::Config<BufferedOptions>;
using testing_support::pick;

// Tiny segments and blocks so that short sequences cross many of them.
// The last field is 0 in all but the exact-chunk configurations, so that the
// other paths run on inputs whose prefix sums cannot wrap too. The first is
// the helper threads a stream: one, or two or three sharing each block.
const Config kConfigs[] = {
    {"no_helpers_chains", {0, 0, 3, 4096, 4, false, -1, 256, 0}},
    {"no_helpers_one_chain", {0, 0, 5, 4096, 1, false, -1, 256, 0}},
    {"helpers_chains", {2, 0, 4, 4096, 3, false, -1, 256, 0}},
    // Few checkpoints: segments grow past the block budget, blocks are runs of one segment.
    {"few_checkpoints", {2, 0, 2, 3, 4, false, -1, 256, 0}},
    {"few_checkpoints_no_helpers", {0, 0, 3, 2, 2, false, -1, 256, 0}},
    // Segments a few times the shortest: blocks of as many whole segments as fit.
    {"blocks_of_some_segments", {2, 0, 2, 24, 8, false, -1, 256, 0}},
    // Chunks walked ahead, met or not met by the true walk, taken when met
    // (or only when far enough along).
    {"speculation", {0, 3, 2, 4096, 4, true, -1, 256, 0}},
    {"speculation_helpers", {2, 2, 3, 4096, 8, true, -1, 256, 0}},
    {"speculation_few_checkpoints", {0, 2, 2, 5, 2, true, -1, 256, 0}},
    {"speculation_when_worth_it", {0, 3, 2, 4096, 4, false, -1, 256, 0}},
    // Every chunk walked at once from a guess and stitched: met at the chunk's
    // start, at a sample, or not at all; a sample every 8 left edges or so, at
    // every left edge, or one a chunk.
    {"stitched", {0, 0, 2, 4096, 4, false, 3, 8, 0}},
    {"stitched_helpers", {2, 0, 3, 4096, 8, false, 2, 3, 0}},
    {"stitched_few_checkpoints", {0, 0, 2, 5, 2, false, 2, 64, 0}},
    {"stitched_sample_every_edge", {0, 0, 2, 4096, 4, false, 4, 1 << 20, 0}},
    {"stitched_one_sample", {0, 0, 2, 4096, 4, false, 3, 1, 0}},
    // The reference's own steps alone; a stretch of them, one of buffered
    // moves and steps again; steps, then buffered moves.
    {"stepped", {0, 0, 2, 4096, 4, false, -1, 256, 0, 1}},
    {"stepped_buffered_stepped", {0, 0, 2, 4096, 4, false, -1, 256, 0, 2}},
    {"stepped_buffered_stepped_helpers_few_checkpoints", {2, 0, 3, 5, 2, false, -1, 256, 0, 2}},
    {"stepped_then_buffered", {0, 0, 3, 4096, 3, false, -1, 256, 0, 3}},
    {"stepped_then_buffered_helpers", {1, 0, 3, 4096, 8, false, -1, 256, 0, 3}},
    // Blocks long enough for the edges' runs of 32 positions.
    {"runs", {0, 0, 16, 4096, 4, false, -1, 256, 0, 0}},
    {"runs_helpers", {3, 0, 40, 4096, 2, false, -1, 256, 0, 0}},
    {"runs_speculation", {1, 2, 24, 4096, 8, true, -1, 256, 0}},
    // The walk's streams made again with more helpers, and with none, once
    // the walks ahead are done.
    {"speculation_then_more_helpers", {1, 2, 24, 4096, 8, false, -1, 256, 0, -1, 3}},
    {"speculation_then_no_helpers", {1, 3, 8, 4096, 4, false, -1, 256, 0, -1, 0}},
    // The walk on the sums' top bits first, made by a thread: blocks of two
    // segments shorter than the 64 positions a comparison reads, past them
    // and starting anywhere (80 is no multiple of 64), and few checkpoints.
    // Where the top bits leave too much open it declines, and the steps and
    // buffered moves go on.
    {"top_bits_short_blocks", {0, 0, 2, 4096, 4, false, -1, 256, 0, -1, -1, 1}},
    {"top_bits_unaligned_blocks", {1, 0, 40, 4096, 4, false, -1, 256, 0, -1, -1, 1}},
    {"top_bits_few_checkpoints", {0, 0, 3, 5, 2, false, -1, 256, 0, -1, -1, 1}},
    // A probe of 64 left edges, then every chunk at once where the guessed
    // walk met the true one in it; else the other ways, from where the probe
    // left the true walk.
    {"probe_then_stitched", {0, 0, 2, 4096, 4, false, -1, 8, 0, -1, -1, 0, 64}},
    {"probe_then_stitched_helpers", {2, 0, 3, 4096, 8, false, -1, 3, 0, -1, -1, 0, 64}},
    // Chunks from the floor under a positive total, with warm-ups of a few
    // segments: settled, given up at once or late, or ended by the exact
    // walk; then the edge moves, the top bits, or the probe and the rest.
    {"floor", {0, 0, 2, 4096, 4, false, -1, 256, 0, -1, -1, 0, 0, 3, 16}},
    {"floor_then_top_bits", {0, 0, 3, 4096, 4, false, -1, 256, 0, -1, -1, 1, 0, 5, 40}},
    {"floor_after_probe", {2, 0, 2, 4096, 4, false, -1, 8, 0, -1, -1, 0, 64, 2, 24}},
    // Every chunk walked at once from its exact start, where no prefix sum wraps.
    {"exact_chunks", {0, 0, 2, 4096, 4, false, 0, 256, 1}},
    {"exact_chunks_threads", {0, 0, 3, 4096, 3, false, 0, 256, 3}},
    {"exact_chunks_few_checkpoints", {0, 0, 2, 5, 2, false, 0, 256, 2}},
};

class BufferedSearchTest : public ::testing::TestWithParam<Config> {};

Value any_value(std::mt19937_64& rng) {
    static const Value special[] = {0, 1, -1, 2, -2, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1, Value(1) << 62};
    return rng() % 4 == 0 ? special[rng() % 9] : Value(rng());
}

Params random_input(std::mt19937_64& rng, int trial) {
    const Value n = pick(rng, 0, trial % 7 == 0 ? 2000 : 200);
    switch (trial % 5) {
        case 0:  // arbitrary 64-bit values: wrapping everywhere
            return {n, any_value(rng), any_value(rng), any_value(rng), any_value(rng), any_value(rng), any_value(rng)};
        case 1:  // divisors 0, -1 and 1
            return {n, pick(rng, -50, 50), pick(rng, -50, 50), pick(rng, -3, 3), pick(rng, -3, 3), pick(rng, -9, 9),
                    pick(rng, -1, 1)};
        case 2:  // small mixed-sign terms: many ties, totals near zero
            return {n, pick(rng, -5, 5), pick(rng, -5, 5), pick(rng, -4, 4), pick(rng, -4, 4), pick(rng, -4, 4),
                    pick(rng, -6, 6)};
        case 3:  // non-negative: the usual window
            return {n, pick(rng, 0, 100), pick(rng, 0, 100), pick(rng, 0, 9), pick(rng, 0, 9), pick(rng, 0, 9),
                    pick(rng, 1, 1000)};
        default:  // a typical mixed-sign modular sequence
            return {n, pick(rng, -1000, 1000), pick(rng, -1000, 1000), pick(rng, 0, 1000), pick(rng, 0, 1000),
                    pick(rng, 0, 1000), pick(rng, 1, 1000000007)};
    }
}

TEST_P(BufferedSearchTest, MatchesReferenceOnRandomInputs) {
    std::mt19937_64 rng(4242);
    for (int trial = 0; trial < 3000; ++trial) {
        const Params p = random_input(rng, trial);
        ASSERT_EQ(buffered_search(p, GetParam().options), plain_search(p)) << p;
    }
}

// Terms of 2^62 and its multiples: prefix sums past 2^61, which may wrap, and
// windows whose doubled sum equals the total, so that ties decide records.
TEST_P(BufferedSearchTest, MatchesReferenceWhereLargeSumsTie) {
    std::mt19937_64 rng(777);
    const Value q = Value(1) << 62;
    const Value divisors[] = {0, 3 * (q / 2), LLONG_MIN, q + 1};
    for (int trial = 0; trial < 1000; ++trial) {
        const Params p{pick(rng, 0, trial % 7 == 0 ? 2000 : 200), q * pick(rng, -1, 1), q * pick(rng, -1, 1),
                       pick(rng, -1, 1), pick(rng, -1, 1), q * pick(rng, -1, 1), divisors[rng() % 4]};
        ASSERT_EQ(buffered_search(p, GetParam().options), plain_search(p)) << p;
    }
}

// Long windows of terms that grow, whose sums pass 2^61 (so that the bound
// says they may wrap) but mostly do not: walks ahead guessed from the
// segments' ends, and the first grow searched for over the segments.
TEST_P(BufferedSearchTest, MatchesReferenceWhereLongWindowsPass2To61) {
    std::mt19937_64 rng(31);
    for (int trial = 0; trial < 400; ++trial) {
        const Value n = pick(rng, 50, trial % 5 == 0 ? 3000 : 600);
        const Value t = (Value(1) << 61) / n * pick(rng, 1, 3);  // a total of 1 to 3 times 2^61
        const Params p{n, t, t - pick(rng, 0, 1000), 0, 1, pick(rng, 0, 3), trial % 2 ? 0 : (Value(1) << 62) + 1};
        ASSERT_EQ(buffered_search(p, GetParam().options), plain_search(p)) << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, BufferedSearchTest, ::testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

// Default layouts: the shortest sequence that is buffered, and segments of a
// 256th of the sequence that are no power of two, for mixed signs and for
// dividends that wrap.
TEST(BufferedSearch, DefaultsOnLongerMixedSequences) {
    for (const Params& p : {Params{300000, -3, 2, 3, 5, 7, 1000000007}, Params{49152, -3, 2, 3, 5, 7, 1000000007},
                            Params{777777, 523, 880, -577, 368, -707, -552913154},
                            Params{777777, 3, 1, 6364136223846793005, 1442695040888963407, 1, 1000000007}})
        EXPECT_EQ(buffered_search(p), plain_search(p)) << p;
}

// Sums that wrap, long enough for the walk on top bits to be tried against
// the edge moves, where the machine has 7 CPUs or more: the first input's
// top bits win (signed terms, dividends that never wrap), the second's edge
// moves (dividends that wrap, both edges in step), and the third's top bits
// leave too much open (terms that grow without wrapping).
TEST(BufferedSearch, DefaultsWhereTheTopBitsAreTried) {
    for (const Params& p : {Params{3000000, -17338251396866482, 9552361072694287, -59, -11, 3049967979421012,
                                   -38587315461661117},
                            Params{3000000, 8450906350267941188, 5648147264555499867, 0, -3, 2201677803204209739,
                                   318754904337042445},
                            Params{3000000, 7, 3, -1, 2, 1, 1000000000000000000}})
        EXPECT_EQ(buffered_search(p), plain_search(p)) << p;
}

// The walk ahead of the last chunk ends past n, and the true walk that takes
// its end must open no stream there: with n a whole number of blocks (8
// segments of 3), a helper would never make the block after the last, and
// the walk waited for it for ever.
TEST(BufferedSearch, TakesAWalkAheadThatEndsAtTheLastBlocksEnd) {
    const Value q = Value(1) << 62;
    const Params p{96, 0, q, 1, 0, 0, 3 * (q / 2)};  // 0, 2^62, 0, 2^62, ...
    for (int helpers : {1, 2})
        EXPECT_EQ(buffered_search(p, {helpers, 2, 3, 4096, 8, true, -1, 256, 0}), plain_search(p)) << helpers;
}

// Long enough for several chunks of 2^20 left edges: with 8 or more CPUs these
// are walked at once on fine checkpoints and stitched. Sums wrap, and one of
// them has a negative total, where the right edge trails the left one.
TEST(BufferedSearch, DefaultsOnLongLinearSequencesWhoseSumsWrap) {
    for (const Params& p : {Params{5000000, 1000000000000, 5, 3, 5, 7, 1000000000000000},
                            Params{5000000, 77, 5, 3, 5, 7, 100000000000000},
                            Params{5000000, -5, 7, 3, 5, 7, 100000000000000}})
        EXPECT_EQ(buffered_search(p), plain_search(p)) << p;
}

// The same on 8 CPUs or more, where a step (terms near 2^60) may cross the
// band of window sums that reach the total (0.44 and 0.18 of a step wide) or
// the gap between two bands (0.48 of one): not stitched; the other ways go on
// from the same checkpoints at n = 2^20, two of their segments to one (n/256
// = 4096 terms, against 2048), and from their own at 1.1 * 10^6 (4296).
TEST(BufferedSearch, DefaultsWhereStepsMayCrossTheBandOfSumsThatReach) {
    for (const Params& p : {Params{1048576, 210, 173, 0, 2, 23, 994336191692440289},
                            Params{1048576, 96, 104, 2, 2, 122, 1722340217101877101},
                            Params{1048576, 838, 263, 1, 2, 747, 1669642494753026641},
                            Params{1100000, 356, 716, 1, 1, 791, 1213950148194193747}})
        EXPECT_EQ(buffered_search(p), plain_search(p)) << p;
}

// Signed terms whose sums wrap: where the window trails the left edge, walks
// from a fresh start meet the true walk within the probe and the chunks are
// stitched (the first two); the third's walk settles within the probe; where
// the window leads, a walk that starts lower stays below (the fourth), and
// the walk goes on from where the probe left it.
TEST(BufferedSearch, StitchesWhereAProbeShowsGuessedWalksMeet) {
    const Params cases[] = {
        {200000, 23171, -46021308382, 0, -2, -2141479212492411625, -23359115333563594},
        {200000, 9082196657, 0, 1, -3, -7255670715229582265, -6525699865509311},
        {200000, 2474913802110528348, -182, -3, 3, -780082125432408493, -196933246935562000},
        {200000, -1694313968266667358, -2039521562892790459, 2, -3, 2166616574611450140, -627867723219557478},
    };
    for (const Params& p : cases)
        for (int helpers : {0, 2})
            EXPECT_EQ(buffered_search(p, {helpers, 0, 64, 4096, 4, false, -1, 16, 0, -1, -1, 0, 4096}), plain_search(p))
                << p << " helpers " << helpers;
}

// A walk whose probe meets the walks from fresh starts but whose later
// chunks miss them (it changes band: a short window, both edges stepping in
// turn at random): the stitching stops after two chunks walked whole, and
// the other ways go on from there.
TEST(BufferedSearch, GoesOnWhereStitchedChunksMissAfterTheProbe) {
    const Params p{1000000, 0, -8291598, 3, -4, -800038292248276013, -377991013307986580};
    for (int helpers : {0, 2})
        EXPECT_EQ(buffered_search(p, {helpers, 0, 64, 4096, 4, false, -1, 16, 0, -1, -1, 0, 4096}), plain_search(p))
            << "helpers " << helpers;
}

// Windows that trail the left edge by 158000 terms or lead it by 750000, as
// long all along: a probe of 2^18 left edges meets them, and with 8 CPUs or
// more (11 at this length, one for every 2^17 terms) the chunks are stitched
// from where the probe left the true walk; with fewer the other ways go on.
TEST(BufferedSearch, StitchesALongWindowAfterTheProbe) {
    for (const Params& p : {Params{1500000, -8099412290, -3453, 3, -1, -1939772447707610354, -58183282997539},
                            Params{1500000, 7962362, 9597970, -2, -4, 2691976348452895584, -1736463044737}})
        EXPECT_EQ(buffered_search(p, {1, 0, 0, -1, 0, false, -1, 256, 0, -1, -1, -1, 1 << 18}), plain_search(p)) << p;
}

// Exact chunks where the right edge holds for long stretches, jumps far ahead
// at once, reaches n inside a chunk, or trails a total that is not positive.
TEST(BufferedSearch, ExactChunksOnLongMixedSequences) {
    const Params cases[] = {
        {200000, 1, -2, -3, 5, -7, 999999937},
        {200000, -7, 4, -5, 3, 11, 1000003},
        {200000, -100, 50, 7, -3, 1, -65537},
        {200000, 3, 1, 6364136223846793005, 1442695040888963407, 1, 1000000007},
        {200000, -5, -9, 1, 1, -3, 11},   // a negative total
        {200000, 9, 9, 0, 1, 0, 5},       // every term 9: the window settles, then r = n
    };
    for (const Params& p : cases)
        for (int threads : {1, 4})
            EXPECT_EQ(buffered_search(p, {0, 0, 64, 4096, 4, false, 0, 256, threads}), plain_search(p)) << p;
}

}  // namespace
