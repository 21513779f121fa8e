// The top bits regenerated from checkpoints against a running sum of the
// terms the generator makes, and the exact sums from the states they keep:
// blocks of one to three segments of 2 to 100 terms (shorter than the 64
// positions between kept states, and not a multiple of them), n a whole
// number of blocks or not, made by the stream itself or ahead by two makers.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "buffered/checkpoint_top_bits.h"
#include "buffered/checkpoints.h"
#include "printing.h"
#include "running_sums.h"

using namespace morvilan;

namespace {

using testing_support::doubled_prefix_sums;

TEST(CheckpointTopBits, TopBitsAndExactSums) {
    std::mt19937_64 rng(91);
    const Params inputs[] = {
        {3000, Value(rng()), Value(rng()), Value(rng()), Value(rng()), Value(rng()), Value(rng())},
        {2401, -227197557631456489, 301542871877751799, 4, -2, -503577688097611593, -621990369748576810},
        {1200, 5, 3, 1, 1, 0, 0},
        {600, 1, -2, -3, 5, -7, -1},  // every term from the third on 0
        {7, 9, -9, 1, 1, 1, 4},
    };
    for (const Params& p : inputs) {
        const std::vector<std::uint64_t> want = doubled_prefix_sums(p);
        for (const Position segment : {2, 5, 40, 100})
            for (const int segments : {1, 2, 3})
                for (const int makers : {0, 2}) {
                    const Checkpoints c = totals_with_checkpoints(p, segment);
                    const auto source = std::make_shared<CheckpointTopBits>(p, c, segments);
                    CoarseStream s(source, p.n, makers > 0, 4);
                    WalkerCpu cpu;
                    std::unique_ptr<CoarseMakers> pool;
                    if (makers > 0) pool = std::make_unique<CoarseMakers>(std::vector<CoarseStream*>{&s}, makers, cpu);
                    for (Position k = 0; k <= p.n; k += 1 + Position(rng() % 3)) {
                        ASSERT_EQ(s.top(k), want[std::size_t(k)] >> 48)
                            << p << " k " << k << " segment " << segment << " x" << segments;
                        ASSERT_EQ(s.exact(k), want[std::size_t(k)])
                            << p << " k " << k << " segment " << segment << " x" << segments;
                    }
                }
    }
}

}  // namespace
