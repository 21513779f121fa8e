#include "buffered/stepped_walk.h"

namespace morvilan {

namespace {

// The generator state that next(pos, ...) then advances to term pos (pos >= 1):
// from the checkpoint before pos's segment, stepped on to pos - 1.
PlainState state_before(const Params& p, const Checkpoints& c, Position pos) {
    const Position j = (pos - 1) / c.segment;
    PlainState s = c.at[std::size_t(j)].state;
    for (Position i = j * c.segment + 1; i < pos; ++i) next(p, i, s.x, s.y);
    return s;
}

}  // namespace

SteppedWalk::SteppedWalk(const Params& p, const Checkpoints& c, WalkState from, Position bestLen, Position bestL)
    : p_(p),
      total_(c.total),
      left_(state_before(p, c, from.l)),
      right_(from.r < p.n ? state_before(p, c, from.r + 1) : PlainState{0, 0}),
      l_(from.l),
      r_(from.r),
      bestLen_(bestLen),
      bestL_(bestL),
      sum2_(Value(from.s2)) {}

void SteppedWalk::run_through(Position last) {
    for (; l_ <= last; ++l_) {
        while (r_ < p_.n && sum2_ < total_) {
            ++r_;
            const Value t = next(p_, r_, right_.x, right_.y);
            sum2_ = wrap_add(sum2_, wrap_add(t, t));
        }
        if (r_ - l_ < bestLen_ && sum2_ >= total_) bestLen_ = r_ - l_, bestL_ = l_;
        const Value t = next(p_, l_, left_.x, left_.y);
        sum2_ = wrap_sub(sum2_, wrap_add(t, t));
    }
}

}  // namespace morvilan
