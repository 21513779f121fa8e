// The top bits of the doubled prefix sums for the walk on top bits (see
// wrapping/coarse_stream.h), regenerated from checkpoints: a block is a few
// whole segments, each one chain of divisions from its checkpoint, the chains
// side by side so that their divisions overlap. Where the sums wrap at random,
// the walk on their top bits settles each comparison of two sums from two
// bytes a position, where the edge steps load and compare eight.
#pragma once

#include <cstdint>

#include "buffered/checkpoints.h"
#include "core/params.h"
#include "wrapping/coarse_stream.h"

namespace morvilan {

class CheckpointTopBits final : public TopBitsSource {
public:
    static constexpr int kMaxSegments = 8;

    // Blocks of `segments` segments (1 to kMaxSegments); `c` must outlive it.
    CheckpointTopBits(const Params& p, const Checkpoints& c, int segments);

    Position block() const override { return block_; }
    // kept[i] holds q(b * block() + i * kEvery) and the two terms up to it.
    void make(std::uint16_t* top, WrappingState* kept, Position b, const WrappingState* before) const override;
    bool skip_block(WrappingState&) const override { return false; }
    std::uint64_t exact(const WrappingState* kept, Position lo, Position k) const override;
    // An exact sum is up to 63 divisions, about 150 ns, where an edge move
    // takes 2 to 4; but one in 256 moves stopped a walk that was 2.5 times as
    // fast on top bits (`100000000 742017312472373 ...`), so divisor 0's bound.
    Position moves_per_exact() const override { return 32; }

private:
    Params p_;
    const Checkpoints& c_;
    int segments_;
    Position block_;
};

}  // namespace morvilan
