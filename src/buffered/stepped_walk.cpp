#include "buffered/stepped_walk.h"

#include <algorithm>

#include "buffered/segment_passes.h"

namespace morvilan {

SteppedWalk::SteppedWalk(const Params& p, const Checkpoints& c, WalkState from, Position bestLen, Position bestL)
    : p_(p),
      c_(c),
      total_(c.total),
      left_(state_before(p, c, from.l)),
      right_(from.r < p.n ? state_before(p, c, from.r + 1) : PlainState{0, 0}),
      l_(from.l),
      r_(from.r),
      bestLen_(bestLen),
      bestL_(bestL),
      sum2_(Value(from.s2)) {}

SteppedWalk::SteppedWalk(const Params& p, const Checkpoints& c, Position l, Position r, Position bestLen,
                         Position bestL)
    : p_(p), c_(c), total_(c.total), l_(l), r_(r), bestLen_(bestLen), bestL_(bestL) {
    const StateAndSum left = state_and_sum_before(p, c, l), right = state_and_sum_before(p, c, r + 1);
    left_ = left.state, right_ = right.state, sum2_ = Value(twice_window_sum(left, right));
}

// The reference's own edge moves through left edge `last`. With
// PassSegments (where no prefix sum can wrap) the walk passes whole segments
// at a segment's start where the checkpoints tell (see segment_passes.h), and
// takes the generator state there from the checkpoint; elsewhere every move is
// a step. Without it the loop is the reference's own, without the checks for
// segment starts: on three inputs whose dividends wrap, at n = 5*10^4 on one
// core, the walk took 0.245, 0.276 and 0.342 ms instead of 0.274, 0.338 and
// 0.358 with them.
template <bool PassSegments>
void SteppedWalk::run(Position last, Position rLast) {
    // In locals, so that they stay in registers while next() writes the states.
    const Params& p = p_;
    const Checkpoints& c = c_;
    const Value total = total_;
    const Position S = c.segment;
    PlainState left = left_, right = right_;
    Position l = l_, r = r_, bestLen = bestLen_, bestL = bestL_;
    Value sum = sum2_;
    const Position rEnd = std::min(p.n, rLast);
    Position heldFrom = PassSegments ? ceil_div(l - 1, S) * S + 1 : 0;
    Position shortFrom = PassSegments ? ceil_div(r, S) * S : 0;
    for (; l <= last && !answer_settled(total, bestLen); ++l) {
        if constexpr (PassSegments) {
            if (l == heldFrom && r < p.n) {
                const Position passed = pass_held_segments(c, p.n, l, last, sum);
                if (passed > l) {
                    if (r - (passed - 1) < bestLen) bestLen = r - (passed - 1), bestL = passed - 1;
                    l = heldFrom = passed;
                    if (l <= p.n) left = state_before(p, c, l);
                    if (l > last || answer_settled(total, bestLen)) break;
                }
            }
            if (l == heldFrom) heldFrom += S;
        }
        while (r < rEnd && sum < total) {
            if constexpr (PassSegments) {
                if (r == shortFrom) {
                    shortFrom += S;
                    const Position grown = pass_short_segments(c, p.n, r, sum);
                    if (grown > r) {
                        r = grown, shortFrom = r + S;
                        if (r < p.n) right = state_before(p, c, r + 1);
                        continue;
                    }
                }
            }
            ++r;
            const Value t = next(p, r, right.x, right.y);
            sum = wrap_add(sum, wrap_add(t, t));
        }
        if (r >= rEnd && (r == p.n || sum < total)) break;  // at n, or stopped in the grow
        if (r - l < bestLen && sum >= total) bestLen = r - l, bestL = l;
        const Value t = next(p, l, left.x, left.y);
        sum = wrap_sub(sum, wrap_add(t, t));
    }
    left_ = left, right_ = right, l_ = l, r_ = r, bestLen_ = bestLen, bestL_ = bestL, sum2_ = sum;
}

void SteppedWalk::run_through(Position last, Position rLast) {
    if (c_.small) run<true>(last, rLast);
    else run<false>(last, rLast);
}

void SteppedWalk::run_left_edge_through(Position last) {
    if (r_ != p_.n || answer_settled(total_, bestLen_)) return;
    const Params& p = p_;
    const Value total = total_;
    PlainState left = left_;
    Position l = l_, bestLen = bestLen_, bestL = bestL_;
    Value sum = sum2_;
    for (; l <= last; ++l) {
        if (p.n - l < bestLen && sum >= total) bestLen = p.n - l, bestL = l;
        const Value t = next(p, l, left.x, left.y);
        sum = wrap_sub(sum, wrap_add(t, t));
    }
    left_ = left, l_ = l, bestLen_ = bestLen, bestL_ = bestL, sum2_ = sum;
}

}  // namespace morvilan
