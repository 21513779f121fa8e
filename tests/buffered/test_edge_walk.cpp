// The edge walk's moves against the reference steps, where one edge reads the
// other's blocks and the walk's streams start again with other helpers.
#include <gtest/gtest.h>

#include "buffered/checkpoints.h"
#include "buffered/edge_walk.h"
#include "core/plain_search.h"
#include "printing.h"

using namespace morvilan;

namespace {

// The reference steps through left edge `last`: the state there and the
// shortest window so far.
struct Reference {
    WalkState at;
    Position bestLen, bestL;
};

Reference reference_through(const Params& p, Value total, Position last) {
    Value rx = p.a0, ry = p.a1, lx = p.a0, ly = p.a1, sum = 0;
    Position r = 0, bestLen = p.n, bestL = 0, l = 1;
    for (; l <= last; ++l) {
        while (r < p.n && wrap_add(sum, sum) < total) sum = wrap_add(sum, next(p, ++r, rx, ry));
        if (r == p.n) break;
        if (r - l < bestLen && wrap_add(sum, sum) >= total) bestLen = r - l, bestL = l;
        sum = wrap_sub(sum, next(p, l, lx, ly));
    }
    return {{l, r, std::uint64_t(wrap_add(sum, sum))}, bestLen, bestL};
}

// Windows that trail the left edge (the right edge reads the left edge's
// blocks) and that lead it (the other way round), on blocks of 64 terms and
// of 1024; the walk goes on with 2 helpers a stream, or with none, half way or
// just past a block's end (10240), where the last one's right edge, two terms
// behind the left one, still reads the left edge's block before.
TEST(EdgeWalk, MatchesTheStepsWhereTheStreamsStartAgain) {
    const Params cases[] = {
        {20000, 23171, -46021308382, 0, -2, -2141479212492411625, -23359115333563594},
        {20000, -8099412290, -3453, 3, -1, -1939772447707610354, -58183282997539},
        {20000, -1694313968266667358, -2039521562892790459, 2, -3, 2166616574611450140, -627867723219557478},
        {20000, -5, -9, 1, 1, -3, 11},
    };
    for (const Params& p : cases) {
        for (const Position segment : {16, 256})
        for (const Position half : {p.n / 2 + 1, Position(10240)})
        for (const int before : {0, 2}) {
            const Checkpoints c = totals_with_checkpoints(p, segment);
            const StreamLayout layout{p.n, segment, 4, 4 * segment, ceil_div(p.n, 4 * segment)};
            const int after = 2 - before;
            EdgeWalk walk(p, c, layout, before, {1, 0, 0}, p.n, 0);
            walk.run_through(half);
            walk.use_helpers(after);
            walk.run_through(p.n - 1);
            const Reference want = reference_through(p, c.total, p.n - 1);
            EXPECT_EQ(walk.state().l, want.at.l) << p << " segment " << segment << " half " << half << " helpers " << before << " then " << after;
            EXPECT_EQ(walk.state().r, want.at.r) << p;
            EXPECT_EQ(walk.best_length(), want.bestLen) << p;
            if (want.bestLen < p.n) {
                EXPECT_EQ(walk.best_left(), want.bestL) << p;
            }
        }
    }
}

// Blocks of one chain, segments many blocks long, no helpers: where an
// edge that read the other's blocks needs its own again, its stream goes on
// from the other's block before, or from its own copy of the block it read.
// Windows trailing and leading by one to two blocks of 32 or 48 terms (the
// one-sign input's by 50, the next's by a few thousand at first).
TEST(EdgeWalk, MatchesTheStepsWhereBlocksOfOneChainChangeHands) {
    const Params cases[] = {
        {30000, 7962362, 9597970, -2, -4, 2691976348452895584, -227601684199793785},
        {30000, -929, -558193, -4, 4, -2498159078251043355, -2895914767653096},
        {30000, 23171, -46021308382, 0, -2, -2141479212492411625, -23359115333563594},
        {30000, -1694313968266667358, -2039521562892790459, 2, -3, 2166616574611450140, -627867723219557478},
    };
    for (const Params& p : cases)
        for (const Position block : {32, 48}) {
            const Checkpoints c = totals_with_checkpoints(p, 4096);
            const StreamLayout layout{p.n, 4096, 1, block, ceil_div(p.n, block)};
            EdgeWalk walk(p, c, layout, 0, {1, 0, 0}, p.n, 0);
            walk.run_through(p.n - 1);
            const Reference want = reference_through(p, c.total, p.n - 1);
            EXPECT_EQ(walk.state().l, want.at.l) << p << " block " << block;
            EXPECT_EQ(walk.state().r, want.at.r) << p << " block " << block;
            EXPECT_EQ(walk.best_length(), want.bestLen) << p << " block " << block;
        }
}

}  // namespace
