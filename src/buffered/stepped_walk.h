// The reference's own edge moves from any state of the walk, each term made by
// `next` as it is needed, the generators placed from the checkpoints. Where the
// divisions are quick and the branches predictable, this beats the buffered
// edge moves; the buffered engine times both on a stretch and keeps the faster.
#pragma once

#include <limits>

#include "buffered/checkpoints.h"
#include "buffered/edge_walk.h"
#include "core/params.h"

namespace morvilan {

class SteppedWalk {
public:
    static constexpr Position kNoPosition = std::numeric_limits<Position>::max();

    // At `from`, with best window (bestL, bestL + bestLen): the generators are
    // stepped on from the checkpoints before the two edges.
    SteppedWalk(const Params& p, const Checkpoints& c, WalkState from, Position bestLen, Position bestL);
    // At edges l and r < n, twice the window's sum taken from the same
    // placing of the generators.
    SteppedWalk(const Params& p, const Checkpoints& c, Position l, Position r, Position bestLen, Position bestL);

    // Through left edge `last`, or until the right edge reaches n (before that
    // left edge's record: the rest is the last window that reaches the total)
    // or, inside a grow, rLast (the grow goes on from there); records strictly
    // shorter only. Stops at a one-term record under a positive total, which
    // settles the answer.
    void run_through(Position last, Position rLast = kNoPosition);
    // With the right edge at n: left edges through `last`, one by one, from
    // the generator state the walk already holds (the search from the end
    // makes each segment it looks at from the segment's start).
    void run_left_edge_through(Position last);

    WalkState state() const { return {l_, r_, std::uint64_t(sum2_)}; }
    // Whether run_through has nothing left to do: r = n, every left edge done,
    // or a settled answer.
    bool done() const { return r_ == p_.n || l_ > p_.n || answer_settled(total_, bestLen_); }
    Position best_length() const { return bestLen_; }
    Position best_left() const { return bestL_; }

private:
    template <bool PassSegments>
    void run(Position last, Position rLast);

    const Params& p_;
    const Checkpoints& c_;
    Value total_;
    PlainState left_, right_;
    Position l_, r_, bestLen_, bestL_;
    Value sum2_;  // twice the sum, wrapping, as the reference compares it
};

}  // namespace morvilan
