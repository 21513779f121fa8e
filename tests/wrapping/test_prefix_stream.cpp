// Doubled prefix sums block by block against a running sum of the terms the
// generator makes: from block 0, from a later block, skipping blocks; made by
// the stream itself, or ahead by a thread for two streams at different paces.
// Their top bits and exact values the same way, made ahead by a pool.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "printing.h"
#include "running_sums.h"
#include "wrapping/coarse_stream.h"
#include "wrapping/prefix_stream.h"

using namespace morvilan;

namespace {

constexpr Position S = PrefixStream::kBlock;

using testing_support::doubled_prefix_sums;

TEST(PrefixStream, MatchesRunningSums) {
    std::mt19937_64 rng(77);
    const Params inputs[] = {
        {5 * S + 5, 5, 3, 1, 1, 0, 0},
        {3 * S, Value(rng()), Value(rng()), Value(rng()), Value(rng()), Value(rng()), 0},
        {4 * S - 1, -7, 9, 0, 1, 1, 0},  // 1, 2, 3, ...: nothing wraps
        {2, 4, 5, 1, 1, 1, 0},
    };
    for (const Params& p : inputs) {
        const std::vector<std::uint64_t> want = doubled_prefix_sums(p);
        // Every position in turn; a start past block 0; strides that skip blocks.
        const Position starts[] = {0, 0, S + 7, 1};
        const Position strides[] = {1, 3 * S / 2, 1, 2 * S + 1};
        for (int c = 0; c < 4; ++c)
            for (bool supplied : {false, true}) {
                PrefixStream a(p, supplied), b(p, supplied);
                std::unique_ptr<PrefixMaker> maker;
                WalkerCpu cpu;
                if (supplied) maker = std::make_unique<PrefixMaker>(a, b, cpu);
                // Stream b goes at its own pace: three positions for each of a's.
                Position kb = 0;
                for (Position k = starts[c]; k <= p.n; k += strides[c]) {
                    ASSERT_EQ(a.at(k), want[std::size_t(k)]) << p << " k " << k << " stride " << strides[c];
                    for (int i = 0; i < 3 && kb <= p.n; ++i, kb += strides[c])
                        ASSERT_EQ(b.at(kb), want[std::size_t(kb)]) << p << " k " << kb << " supplied " << supplied;
                }
            }
    }
}

// Past the ring's 32 slots, so that each is refilled; strides that skip more
// blocks than the ring holds leave makers with blocks the edge has passed.
// Made ahead by one or three makers, or by the streams themselves; or a ring
// with no maker at all, whose edge makes every block itself while it waits
// (and with makers it shares the making); with scalar chains and with each
// vector maker the machine has.
const TopBitsMaker kMakers[] = {TopBitsMaker::scalar, TopBitsMaker::avx2, TopBitsMaker::avx512};

TEST(CoarseStream, TopBitsAndExactSums) {
    constexpr Position B = CoarseStream::kBlock;
    std::mt19937_64 rng(78);
    const Params inputs[] = {
        {40 * B + 5, 5, 3, 1, 1, 0, 0},
        {35 * B, Value(rng()), Value(rng()), Value(rng()), Value(rng()), Value(rng()), 0},
        {3 * B - 1, -7, 9, 0, 1, 1, 0},
        {2, 4, 5, 1, 1, 1, 0},
    };
    for (const Params& p : inputs) {
        const std::vector<std::uint64_t> want = doubled_prefix_sums(p);
        const Position strides[] = {1, 61, 3 * B / 2, 40 * B + 1};
        for (const Position stride : strides)
            for (const int makers : {0, -1, 1, 3})
                for (const TopBitsMaker maker : kMakers) {
                    if (!top_bits_maker_available(maker)) continue;
                    // 0: streams that make their own blocks, -1: rings and no maker; b with scalar chains.
                    CoarseStream a(p, makers != 0, maker), b(p, makers != 0, makers == 1 ? maker : TopBitsMaker::scalar);
                    WalkerCpu cpu;
                    std::unique_ptr<CoarseMakers> pool;
                    if (makers > 0) pool = std::make_unique<CoarseMakers>(std::vector<CoarseStream*>{&a, &b}, makers, cpu);
                    // Stream b goes at its own pace: three positions for each of a's.
                    Position kb = 0;
                    for (Position k = 0; k <= p.n; k += stride) {
                        ASSERT_EQ(a.top(k), want[std::size_t(k)] >> 48) << p << " k " << k << " stride " << stride;
                        ASSERT_EQ(a.exact(k), want[std::size_t(k)]) << p << " k " << k << " stride " << stride;
                        for (int i = 0; i < 3 && kb <= p.n; ++i, kb += stride) {
                            ASSERT_EQ(b.top(kb), want[std::size_t(kb)] >> 48) << p << " k " << kb;
                            ASSERT_EQ(b.exact(kb), want[std::size_t(kb)]) << p << " k " << kb;
                        }
                    }
                }
    }
}

}  // namespace
