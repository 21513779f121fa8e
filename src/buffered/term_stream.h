// Terms 1, 2, 3, ... of the sequence, each times a fixed scale (wrapping), made
// ahead in blocks that hold `chains` consecutive segments, each regenerated from
// its checkpoint so that their divisions overlap. Every block carries 4 terms past its end, so that an edge
// can look a few terms ahead without crossing blocks. Two blocks are in flight:
// a helper thread, when there is one, fills the next while the current is read.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "buffered/checkpoints.h"
#include "core/params.h"

namespace morvilan {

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

    // The stream starts at block `first`.
    TermStream(const Params& p, const StreamLayout& layout, const Checkpoints& checkpoints, Value scale, bool helper,
               Position first = 0);
    ~TermStream();
    TermStream(const TermStream&) = delete;
    TermStream& operator=(const TermStream&) = delete;

    // Starts again at block `first`, keeping the memory.
    void restart(Position first);

    // Terms of block b (positions b*block + 1 ...), with kLookahead more after them.
    // Blocks are taken in increasing order from the first; taking b frees block b - 1.
    const Value* take(Position b);
    // Without a helper: block b if one of the two slots still holds it (until
    // the next take), else null. With a helper, always null.
    const Value* held(Position b) const {
        return !helper_ && holds_[b % 2] == b ? slots_[b % 2].get() : nullptr;
    }
    // Without a helper: seconds spent on the first touch of the slots' memory.
    double touch_seconds() const { return touchSeconds_; }

private:
    void fill(Position b, Value* out);
    void touch(Value* slot);
    void produce();
    void start_helper();
    void stop_helper();

    const Params& p_;
    StreamLayout layout_;
    const Checkpoints& checkpoints_;
    Value scale_;
    PlainState carry_{};  // where a one-chain block continues from
    std::unique_ptr<Value[]> slots_[2];
    Position holds_[2] = {-1, -1};  // without a helper: the block each slot was filled with
    double touchSeconds_ = 0;

    bool wantHelper_, helper_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    Position first_;
    Position made_;   // blocks first_..made_-1 are filled
    Position taken_;  // the block being read
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace morvilan
