#include "buffered/top_bits_walk.h"

#include <algorithm>

#include "buffered/checkpoint_top_bits.h"
#include "core/plain_search.h"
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

bool TopBitsWalk::available() { return coarse_walk_available(); }

TopBitsWalk::TopBitsWalk(const Params& p, const Checkpoints& c, int makers) : p_(p), c_(c) {
    const auto source = std::make_shared<CheckpointTopBits>(p, c, kSegmentsABlock);
    column_ = std::make_unique<CoarseStream>(source, p.n, true, kSlots);
    row_ = std::make_unique<CoarseStream>(source, p.n, true, kSlots);
    cpu_ = std::make_unique<WalkerCpu>();
    makers_ = std::make_unique<CoarseMakers>(std::vector<CoarseStream*>{column_.get(), row_.get()}, std::max(1, makers),
                                             *cpu_);
}

TopBitsWalk::~TopBitsWalk() = default;

void TopBitsWalk::prime(const Stitched& w) {
    column_->top(std::min(w.at.l - 1, p_.n));
    row_->top(std::min(w.at.r, p_.n));
    column_->wait_until_ahead();
    row_->wait_until_ahead();
}

bool TopBitsWalk::run_through(Stitched& s, Position last) {
    CoarseWalk w{s.at.l, s.at.r, s.bestLen, s.bestL};
    if (w.l <= last) coarse_steps(p_, c_.total, w, last, *column_, *row_);
    const bool going = w.r < p_.n && !answer_settled(c_.total, w.bestLen);
    const bool stopped = going && w.l <= last;
    s = {{w.l, w.r, going && w.l <= p_.n ? twice_sum(p_, c_, w.l, w.r) : 0}, w.bestLen, w.bestL};
    return !stopped;
}

}  // namespace morvilan
