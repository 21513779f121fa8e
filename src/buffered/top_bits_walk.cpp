#include "buffered/top_bits_walk.h"

#include <algorithm>

#include "buffered/checkpoint_top_bits.h"
#include "core/plain_search.h"
#include "wrapping/coarse_walk.h"

namespace morvilan {

namespace {

// Blocks of two segments: two chains of divisions side by side go at close to
// the divider's pace, and the ring and the makers' own buffers stay small.
// Each stream's ring slot and each maker's buffer for it hold a block (145 KB
// at n = 10^9, 311 KB at 2^31): at most 7 MB of them, and 12 slots and 12
// makers at most, which were as fast as 16 and 14 (8 and 8 were 1.1 to 1.6
// times as slow). Written in place, with no buffers, blocks took 1.15 to 1.25
// times as long.
constexpr int kSegmentsABlock = 2;
constexpr int kMostSlots = 12, kMostMakers = 12;
constexpr double kBudget = 7e6;

struct RingSize {
    int slots, makers;
};

RingSize ring_size(Position block, int makers) {
    const double blockBytes = double(block + CoarseStream::kPad) * 2 + double(block / CoarseStream::kEvery + 2) * 24;
    const int both = int(kBudget / (2 * blockBytes));  // slots and makers' buffers a stream
    const int slots = std::clamp(both / 2, 4, kMostSlots);
    return {slots, std::clamp(std::min(makers, both - slots), 1, kMostMakers)};
}

}  // namespace

bool TopBitsWalk::available() { return coarse_walk_available(); }

TopBitsWalk::TopBitsWalk(const Params& p, const Checkpoints& c, int makers) : p_(p), c_(c) {
    const auto source = std::make_shared<CheckpointTopBits>(p, c, kSegmentsABlock);
    const RingSize size = ring_size(source->block(), makers);
    column_ = std::make_unique<CoarseStream>(source, p.n, true, size.slots);
    row_ = std::make_unique<CoarseStream>(source, p.n, true, size.slots);
    cpu_ = std::make_unique<WalkerCpu>();
    makers_ = std::make_unique<CoarseMakers>(std::vector<CoarseStream*>{column_.get(), row_.get()}, size.makers, *cpu_);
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
    const bool stopped = w.r < p_.n && !answer_settled(c_.total, w.bestLen) && w.l <= last;
    s = {{w.l, w.r, 0}, w.bestLen, w.bestL};
    return !stopped;
}

void TopBitsWalk::hand_over(Stitched& w) const {
    if (w.at.l <= p_.n && w.at.r < p_.n) w.at.s2 = twice_window_sum(p_, c_, w.at.l, w.at.r);
}

}  // namespace morvilan
