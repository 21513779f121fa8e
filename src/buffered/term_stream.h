// The doubled prefix sums q(k) = 2 * (term 1 + ... + term k) of the sequence
// (wrapping), made ahead in blocks that hold `chains` consecutive segments, each
// regenerated from its checkpoint so that their divisions overlap. Every block
// carries q of the position before it and of 4 positions past its end, so that
// an edge can take a term as the difference of two sums, and look a few terms
// ahead, without crossing blocks. Two blocks are in flight: helper threads,
// when there are any, fill the next while the current is read, each its share
// of the block's segments. One thread's divisions side by side go at the
// divider's pace, which an edge that reads nothing but sums outruns.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "buffered/checkpoints.h"
#include "core/divider.h"
#include "core/params.h"

namespace morvilan {

// Where a chain of terms is: the state before its next term and the doubled
// prefix sum q before it.
struct SumChain {
    PlainState s;
    std::uint64_t q;
};

struct StreamLayout {
    Position n;
    Position segment;  // terms per segment (a checkpoint before each)
    int chains;        // segments per block (at most 8); 1 means a block is part of a segment
    Position block;    // terms per block
    Position blocks;   // blocks that cover positions 1..n
};

// Seconds a term as a block is made, the chains side by side, timed on a few
// hundred terms from the last checkpoints (no memory to map, nothing else
// running): what a buffered move costs at the least where it needs a term made.
double seconds_per_term_made(const Params& p, const Checkpoints& c, const StreamLayout& layout);
// Seconds to map a page of fresh memory on its first touch, timed on a few.
double seconds_per_page_touched();

class TermStream {
public:
    static constexpr Position kLookahead = 4;

    // The stream starts at block `first`; `helpers` threads make its blocks
    // (as many as a block has segments, at most), or none.
    // A block of one chain starts from `from`, where given (the chain after
    // block first - 1), else from the checkpoint before it, stepped on.
    TermStream(const Params& p, const StreamLayout& layout, const Checkpoints& checkpoints, int helpers,
               Position first = 0, const SumChain* from = nullptr);
    ~TermStream();
    TermStream(const TermStream&) = delete;
    TermStream& operator=(const TermStream&) = delete;

    // Starts again at block `first`, keeping the memory; with `helpers`
    // threads if given, else as many as before.
    void restart(Position first, int helpers = -1, const SumChain* from = nullptr);

    // Sums of block b: at[i] = q(b*block + 1 + i) for -1 <= i < block + kLookahead.
    // Blocks are taken in increasing order from the first; taking b frees block b - 1.
    const Value* take(Position b);
    // Without a helper: block b if one of the two slots still holds it (until
    // the next take), else null. With a helper, always null.
    const Value* held(Position b) const {
        return parts_ == 0 && holds_[b % 2] == b ? slots_[b % 2].get() + 1 : nullptr;
    }
    // Without a helper, for blocks of one chain: where the chain is after
    // block b, if a slot still holds it; else null.
    const SumChain* after(Position b) const {
        return parts_ == 0 && layout_.chains == 1 && holds_[b % 2] == b ? &after_[b % 2] : nullptr;
    }
    // Without a helper on either stream: block b copied from `other`, which
    // holds it, as if made here (the stream then goes on from it); false
    // where it cannot be.
    bool adopt(Position b, const TermStream& other);
    // Without a helper: seconds spent on the first touch of the slots' memory.
    double touch_seconds() const { return touchSeconds_; }

private:
    void fill(Position b, Value* out, int part = 0, int parts = 1);
    void touch(Value* slot);
    void produce(int part);
    void start_helper();
    void stop_helper();

    const Params& p_;
    Divider divider_;
    StreamLayout layout_;
    const Checkpoints& checkpoints_;
    SumChain carry_{};  // where a one-chain block continues from
    SumChain after_[2]{};  // without a helper: the chain after the block each slot holds
    std::unique_ptr<Value[]> slots_[2];
    Position holds_[2] = {-1, -1};  // without a helper: the block each slot was filled with
    double touchSeconds_ = 0;

    int wantHelpers_;
    int parts_ = 0;       // helper threads, each making its share of every block
    int partsDone_[2] = {0, 0};  // of the block being made in each slot
    bool go_ = false;     // parts_ is set: the helpers may start
    std::mutex mutex_;
    std::condition_variable changed_;
    Position first_;
    Position made_;   // blocks first_..made_-1 are filled
    Position taken_;  // the block being read
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace morvilan
