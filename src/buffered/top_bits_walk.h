// The buffered walk on the top bits of the doubled prefix sums, for sums that
// wrap at random: there the walks ahead of chunks miss (two walks from nearby
// right edges drift apart like two random walks), the walk is one chain of
// edge moves, and each move of the edge steps loads and compares a whole sum.
// On top bits a run of one edge is a vector comparison of 64 positions with
// the other's (see wrapping/coarse_walk.h); threads regenerate the top bits
// from the checkpoints ahead of both edges.
#pragma once

#include <memory>

#include "buffered/checkpoints.h"
#include "buffered/chunk_walks.h"
#include "core/params.h"
#include "wrapping/coarse_stream.h"

namespace morvilan {

class TopBitsWalk {
public:
    // Whether this machine has the walk on top bits.
    static bool available();

    // With `makers` threads making the top bits (at least one); throws
    // std::system_error if not one thread can be made.
    TopBitsWalk(const Params& p, const Checkpoints& c, int makers);
    ~TopBitsWalk();
    TopBitsWalk(const TopBitsWalk&) = delete;
    TopBitsWalk& operator=(const TopBitsWalk&) = delete;

    // From `w` on (its edges never behind where the last call left them),
    // through left edge `last`, or to where the right edge reaches n (before
    // that left edge's record) or the answer is settled. False where it
    // stopped short, where the top bits leave too much open; `w` is then where
    // it stopped. Twice the window's sum is not kept (0 in `w`).
    bool run_through(Stitched& w, Position last);
    // Twice the window's sum into `w`, for the edge moves that go on from
    // there: regenerated from the checkpoints, about 120 us, which run_through
    // had spent inside every timed sample.
    void hand_over(Stitched& w) const;
    // Waits until the makers have filled both rings from `w`'s edges on.
    void prime(const Stitched& w);

private:
    const Params& p_;
    const Checkpoints& c_;
    std::unique_ptr<CoarseStream> column_, row_;
    std::unique_ptr<WalkerCpu> cpu_;
    std::unique_ptr<CoarseMakers> makers_;  // stop before the streams go
};

}  // namespace morvilan
