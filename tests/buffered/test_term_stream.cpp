// The term streams' blocks against the doubled prefix sums of the plain
// generator, made by the taking thread or by helpers sharing each block, and
// again after a restart.
#include <gtest/gtest.h>

#include <vector>

#include "buffered/checkpoints.h"
#include "buffered/term_stream.h"
#include "core/params.h"
#include "printing.h"
#include "running_sums.h"

using namespace morvilan;

namespace {

using testing_support::doubled_prefix_sums;

// A layout of the table, for sequence p.
StreamLayout for_sequence(StreamLayout layout, const Params& p) {
    layout.n = p.n;
    layout.blocks = ceil_div(p.n, layout.block);
    return layout;
}

// Every block from `first` on: at[i] = q(b * block + 1 + i) for i from -1 up
// to the lookahead, as far as positions go up to n.
void expect_blocks(TermStream& s, const StreamLayout& layout, const std::vector<std::uint64_t>& q, Position first,
                   const Params& p, int helpers) {
    for (Position b = first; b < layout.blocks; ++b) {
        const Value* at = s.take(b);
        for (Position i = -1; i < layout.block + TermStream::kLookahead; ++i) {
            const Position k = b * layout.block + 1 + i;
            if (k > p.n) break;
            ASSERT_EQ(at[i], Value(q[std::size_t(k)])) << p << " block " << b << " position " << k << " helpers " << helpers;
        }
    }
}

TEST(TermStream, BlocksHoldTheDoubledPrefixSums) {
    const Params inputs[] = {
        {500, 3, 1, 6364136223846793005, 1442695040888963407, 1, 1000000007},  // dividends that wrap
        {500, -7, 4, -5, 3, 11, 1000003},                                      // mixed signs
        {37, 1, 2, 1, 1, 0, 100},                                              // shorter than a block
        // A divisor whose reciprocal has 64 bits, and one the machine divides by.
        {300, -3, 8, 6364136223846793005, -7, 2, -8143466375845436640},
        {300, 5, -3, 7, 9, 1, 64},
    };
    // Blocks of 3 and of 8 segments, whose shares among 2, 3 or 5 helpers are
    // uneven; blocks of one chain that go on from the block before.
    const StreamLayout layouts[] = {{0, 5, 3, 15, 0}, {0, 4, 8, 32, 0}, {0, 7, 1, 16, 0}};
    for (const Params& p : inputs) {
        const std::vector<std::uint64_t> q = doubled_prefix_sums(p);
        for (const StreamLayout& shape : layouts) {
            const StreamLayout layout = for_sequence(shape, p);
            const Checkpoints c = totals_with_checkpoints(p, layout.segment);
            for (int helpers : {0, 1, 2, 3, 5}) {
                TermStream s(p, layout, c, helpers);
                expect_blocks(s, layout, q, 0, p, helpers);
                const Position again = layout.blocks / 2;
                s.restart(again, (helpers + 1) % 4);
                expect_blocks(s, layout, q, again, p, helpers);
            }
        }
    }
}

// Without helpers, a stream of one chain started from another's block: from
// where the other's chain is after a block it holds, or from its own copy of
// that block; every block after it is then the sequence's, as from the
// checkpoint. Segments of 40 terms, blocks of 8 (or of 2 segments, copied).
TEST(TermStream, GoesOnFromAnotherStreamsBlock) {
    const Params inputs[] = {
        {400, -7, 4, -5, 3, 11, 1000003},
        {400, -929, -558193, -4, 4, -2498159078251043355, -2895914767653096},
    };
    const StreamLayout layouts[] = {{0, 40, 1, 8, 0}, {0, 40, 2, 80, 0}};
    for (const Params& p : inputs) {
        const std::vector<std::uint64_t> q = doubled_prefix_sums(p);
        for (const StreamLayout& shape : layouts) {
            const StreamLayout layout = for_sequence(shape, p);
            const Checkpoints c = totals_with_checkpoints(p, layout.segment);
            for (const Position b : {Position(0), Position(1), layout.blocks / 2 + 1}) {
                TermStream other(p, layout, c, 0, b);
                other.take(b);
                if (layout.chains == 1) {
                    ASSERT_NE(other.after(b), nullptr);
                    TermStream seeded(p, layout, c, 0, b + 1, other.after(b));
                    expect_blocks(seeded, layout, q, b + 1, p, 0);
                    TermStream restarted(p, layout, c, 0);
                    restarted.take(0);
                    restarted.restart(b + 1, 0, other.after(b));
                    expect_blocks(restarted, layout, q, b + 1, p, 0);
                } else {
                    EXPECT_EQ(other.after(b), nullptr);
                }
                TermStream copy(p, layout, c, 0, layout.blocks - 1);
                ASSERT_TRUE(copy.adopt(b, other));
                ASSERT_NE(copy.held(b), nullptr);
                expect_blocks(copy, layout, q, b + 1, p, 0);
            }
        }
    }
}

}  // namespace
