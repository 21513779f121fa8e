// Doubled prefix sums q(k) = 2 * (term 1 + ... + term k), wrapping, for
// divisor 0, made a block at a time for one edge of the walk, whose positions
// only grow. Four multiply chains make a block side by side; the edge then
// compares numbers already made instead of waiting on the chain that makes
// the next term.
#pragma once

#include <cstdint>
#include <memory>

#include "core/params.h"
#include "wrapping/wrapping_total.h"

namespace morvilan {

class PrefixStream {
public:
    static constexpr Position kBlock = Position(1) << 14;  // values a block

    explicit PrefixStream(const Params& p);

    // The values from q(k) to the end of its block, `count` of them; k never
    // below the k of the call before. q(k) is made for 0 <= k <= n.
    const std::uint64_t* from(Position k, Position& count) {
        if (k >= lo_ + kBlock) make(k / kBlock);
        count = lo_ + kBlock - k;
        return values_.get() + (k - lo_);
    }
    std::uint64_t at(Position k) {
        Position count;
        return *from(k, count);
    }

private:
    void make(Position b);

    Params p_;
    StateJump part_;  // a quarter block ahead
    std::unique_ptr<std::uint64_t[]> values_;
    Position lo_ = -2 * kBlock;  // q(lo_) is values_[0]
    WrappingState after_{};      // the state at the block's last position
};

}  // namespace morvilan
