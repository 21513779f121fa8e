// The top 16 bits of the doubled prefix sums q(k), made ahead by a pool of
// threads, a block at a time, for one edge of the walk whose positions only
// grow: for divisor 0 by the linear step itself, for other inputs by a source
// that regenerates the terms (from checkpoints, say). Whether a window
// reaches the total is a comparison of the difference of two such sums with
// the total; from their top bits alone it is settled for all but about 3 in
// 65536 pairs, and a state kept every 64 positions gives the exact sum for
// those. Two bytes a position instead of eight is what lets one walk read the
// sums as fast as several threads make them. A stream the walk makes itself,
// a block when its edge gets there, holds one block.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/parallel.h"
#include "core/params.h"
#include "wrapping/wrapping_total.h"

namespace morvilan {

// How a stream makes its blocks' top bits: four scalar chains, or vectors.
enum class TopBitsMaker { scalar, avx2, avx512 };
// Whether this machine has it, and the widest it has.
bool top_bits_maker_available(TopBitsMaker maker);
TopBitsMaker widest_top_bits_maker();

// What a stream's blocks are made of: their length, how a block is made, and
// the exact sum at a position from the states a block keeps. The stream holds
// the ring and the makers' share of it; a source only computes.
class TopBitsSource {
public:
    virtual ~TopBitsSource() = default;
    // Positions a block.
    virtual Position block() const = 0;
    // top[i] = the top bits of q(b * block() + i) for i < block() + kPad
    // (CoarseStream's), and kept[i], for i <= block() / kEvery (rounded up), the
    // states exact() starts from, the last one where block b + 1 may start;
    // `before` is that last state of block b - 1, where the caller has it.
    virtual void make(std::uint16_t* top, WrappingState* kept, Position b, const WrappingState* before) const = 0;
    // The last state of block b from block b - 1's, in place: false where that
    // is not cheaper than making block b from nothing.
    virtual bool skip_block(WrappingState& after) const = 0;
    // q(k) for k in the block from lo on whose states are `kept`.
    virtual std::uint64_t exact(const WrappingState* kept, Position lo, Position k) const = 0;
    // The fewest edge moves an exact sum may come with: past that many exact
    // sums the walk on top bits is no faster than other walks.
    virtual Position moves_per_exact() const = 0;
};

class CoarseStream {
public:
    static constexpr Position kBlock = Position(1) << 14;  // positions a block of divisor-0 sums
    static constexpr Position kPad = 64;                   // the next block's first values, after each block
    static constexpr Position kEvery = 64;                 // positions between kept states
    static constexpr int kSlots = 32;                      // blocks the ring holds, by default

    // Divisor 0. Supplied: made ahead by CoarseMakers into a ring; else made
    // by from(). The maker must be one the machine has.
    explicit CoarseStream(const Params& p, bool supplied = true, TopBitsMaker maker = widest_top_bits_maker());
    // Any other sums, from `source`, for positions 0 to n; a ring of `slots`
    // blocks where supplied.
    CoarseStream(std::shared_ptr<const TopBitsSource> source, Position n, bool supplied, int slots);

    Position block_size() const { return block_; }
    // The top bits of q(k) to the end of its block, `count` of them, and
    // kPad more that may be read past it; k never below the k of the call
    // before. Made for 0 <= k <= n (values past n are not sums).
    const std::uint16_t* from(Position k, Position& count) {
        if (k >= lo_ + block_) move_to(k / block_);
        count = lo_ + block_ - k;
        return top_ + (k - lo_);
    }
    std::uint16_t top(Position k) {
        Position count;
        return *from(k, count);
    }
    // q(k) itself, for k in the block the last call to from() was in.
    std::uint64_t exact(Position k) const { return source_->exact(kept_, lo_, k); }
    Position moves_per_exact() const { return source_->moves_per_exact(); }

    // For the pool: makes the next block the ring has room for; false if none.
    // A maker's memo of the last block it made of this stream lets it start
    // the next one it takes from there, a product a block instead of a
    // matrix power, which cost a quarter of making the block (2.8 us). The
    // block is made in the memo's own buffers and then copied into the slot
    // past the caches: written in place, each line of the slot the walk had
    // read on its core was taken back from there, and a maker made blocks at
    // 2.0 ns a position instead of 0.9 while a reader read each of them.
    struct Memo {
        Position block = -1;
        WrappingState after{};  // the state after that block
        std::unique_ptr<std::uint16_t[]> top;
        std::unique_ptr<WrappingState[]> kept;
    };
    bool make_ahead(Memo& memo);
    // Waits until the ring is full ahead of the edge's block, or holds the last.
    void wait_until_ahead() const;
    // For the pool, before the edge reads: its first block will be k's or a
    // later one, so the makers may fill the ring from there meanwhile.
    void expect(Position k) {
        if (supplied_ && k >= 0 && k / block_ > wanted_.load(std::memory_order_relaxed))
            wanted_.store(k / block_, std::memory_order_release);
    }

private:
    struct Slot {
        std::atomic<Position> holds{-1};   // the block in the slot, once made
        std::atomic<bool> writing{false};  // a maker writes it
        std::uint16_t* top = nullptr;      // in tops_
        WrappingState* kept = nullptr;     // in kepts_: the source's states for exact(), and the one after the block
    };

    void move_to(Position b);

    std::shared_ptr<const TopBitsSource> source_;
    Position block_;
    Position keptCount_;  // states a block keeps
    int slotCount_;
    Position lastBlock_;
    bool supplied_;
    std::unique_ptr<Slot[]> slots_;
    // The slots' numbers, in one allocation each, whose pages the makers
    // then touch first: an allocation a slot cost the walk's thread 0.3 ms
    // as a stream of 32 slots opened, against 0.04.
    std::unique_ptr<std::uint16_t[]> tops_;
    std::unique_ptr<WrappingState[]> kepts_;
    const std::uint16_t* top_ = nullptr;
    const WrappingState* kept_ = nullptr;
    Position lo_;  // top_[0] is q(lo_)'s
    std::atomic<Position> wanted_{-1};  // the edge's block: every slot before it is free
    std::atomic<Position> next_{0};     // the next block a maker takes
    // Divisor 0: the edge, waiting for its block, makes one itself where one
    // is left to make. Where it reads faster than the makers make (one maker,
    // on two CPUs: the walk on `5 3 1 1 0 0` reads a position in 0.55 ns, a
    // maker makes one in 0.9), the two then share the making instead of
    // taking turns. Not for the sums regenerated from checkpoints: such a
    // block takes about eight times as long, and an edge that took one on while
    // its own was nearly made would wait that long.
    bool edgeMakes_ = false;
    Memo edgeMemo_;
};

// Threads that keep the streams' rings full until destroyed, off the CPU of
// the walk, which stays on its own while they live.
class CoarseMakers {
public:
    // Throws std::system_error if not one thread can be made.
    CoarseMakers(std::vector<CoarseStream*> streams, int threads, WalkerCpu& cpu);
    ~CoarseMakers();
    CoarseMakers(const CoarseMakers&) = delete;
    CoarseMakers& operator=(const CoarseMakers&) = delete;

private:
    void make_until_stopped();

    WalkerCpu& cpu_;
    std::vector<CoarseStream*> streams_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace morvilan
