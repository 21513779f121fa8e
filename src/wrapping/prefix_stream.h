// Doubled prefix sums q(k) = 2 * (term 1 + ... + term k), wrapping, for
// divisor 0, made a block at a time for one edge of the walk, whose positions
// only grow. Four multiply chains make a block side by side; the edge then
// compares numbers already made instead of waiting on the chain that makes
// the next term. A stream either makes each block when its edge gets there,
// or is supplied: a PrefixMaker thread makes the blocks ahead into a ring.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/parallel.h"
#include "core/params.h"
#include "wrapping/wrapping_total.h"

namespace morvilan {

class PrefixStream {
public:
    static constexpr Position kBlock = Position(1) << 14;  // values a block
    static constexpr int kSlots = 8;                      // blocks a supplied stream holds

    PrefixStream(const Params& p, bool supplied);

    // The values from q(k) to the end of its block, `count` of them; k never
    // below the k of the call before. q(k) is made for 0 <= k <= n.
    const std::uint64_t* from(Position k, Position& count) {
        if (k >= lo_ + kBlock) move_to(k / kBlock);
        count = lo_ + kBlock - k;
        return values_ + (k - lo_);
    }
    std::uint64_t at(Position k) {
        Position count;
        return *from(k, count);
    }

    // For the maker: makes the next block ahead if the ring has room for it;
    // refilling() tells whether its slot held a block the edge had.
    bool make_ahead();
    bool refilling() const { return refilling_; }
    // For the maker: seconds to make a whole block where no one else holds
    // its lines (infinity if n leaves no whole block past the first).
    double seconds_to_make();
    // Supplied: waits until the ring is full ahead of the edge's block (or
    // holds the last block), as it is once the walk has run for a while.
    void wait_until_ahead();

private:
    struct Slot {
        std::atomic<Position> holds{-1};  // the block in the slot, once made
        std::unique_ptr<std::uint64_t[]> values;
    };

    void move_to(Position b);
    WrappingState state_before(Position b) const;
    // Makes block b from the state before its first position; returns the
    // state at its last one.
    WrappingState make(std::uint64_t* out, Position b, WrappingState before) const;

    Params p_;
    StateJump part_;  // a quarter block ahead
    bool supplied_;
    Slot slots_[kSlots];
    const std::uint64_t* values_ = nullptr;
    Position lo_ = -2 * kBlock;  // q(lo_) is values_[0]
    WrappingState after_{};      // made here: the state at the block's last position
    // Supplied: the block the edge is in, and the maker's next block and the state before it.
    std::atomic<Position> wanted_{-1};
    Position ahead_ = -1;
    WrappingState aheadBefore_{};
    bool refilling_ = false;
};

// A thread that keeps supplied streams' rings full until it is destroyed.
// While it lives, the thread that made it (the walk) is kept on the CPU it was
// on, and the maker on the others, moving on where refilling its slots turns
// out slow (a CPU on another die from the walk's).
class PrefixMaker {
public:
    PrefixMaker(PrefixStream& a, PrefixStream& b, WalkerCpu& cpu);
    ~PrefixMaker();
    PrefixMaker(const PrefixMaker&) = delete;
    PrefixMaker& operator=(const PrefixMaker&) = delete;

private:
    void make_ahead_until_stopped(PrefixStream& a, PrefixStream& b);

    WalkerCpu& cpu_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace morvilan
