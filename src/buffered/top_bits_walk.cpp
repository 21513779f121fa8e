#include "buffered/top_bits_walk.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "buffered/checkpoint_top_bits.h"
#include "core/plain_search.h"
#include "wrapping/coarse_stream.h"
#include "wrapping/coarse_walk.h"

namespace morvilan {

namespace {

using U = std::uint64_t;

// Blocks of two segments: two chains of divisions side by side go at close to
// the divider's pace, and the ring and the makers' own buffers stay small.
constexpr int kSegmentsABlock = 2;
constexpr int kSlots = 16;

// Twice the sum of terms l..r, from the checkpoints.
U twice_sum(const Params& p, const Checkpoints& c, Position l, Position r) {
    return 2 * (U(state_and_sum_before(p, c, r + 1).sum) - U(state_and_sum_before(p, c, l).sum));
}

}  // namespace

bool top_bits_walk_available() { return coarse_walk_available(); }

TopBitsWalk top_bits_walk(const Params& p, const Checkpoints& c, WalkState from, Position bestLen, Position bestL,
                          int makers) {
    const auto source = std::make_shared<CheckpointTopBits>(p, c, kSegmentsABlock);
    CoarseStream column(source, p.n, true, kSlots), row(source, p.n, true, kSlots);
    CoarseWalk w{from.l, from.r, bestLen, bestL};
    {
        WalkerCpu cpu;
        std::unique_ptr<CoarseMakers> pool;
        try {
            pool = std::make_unique<CoarseMakers>(std::vector<CoarseStream*>{&column, &row}, std::max(1, makers), cpu);
        } catch (const std::system_error&) {
            return {from, bestLen, bestL, true};
        }
        coarse_steps(p, c.total, w, p.n, column, row);
    }
    // Short of the end: it stopped where the top bits leave too much open.
    const bool declined = w.l <= p.n && w.r < p.n && !answer_settled(c.total, w.bestLen);
    const WalkState at{w.l, w.r, declined ? twice_sum(p, c, w.l, w.r) : 0};
    return {at, w.bestLen, w.bestL, declined};
}

}  // namespace morvilan
