// The edge moves of the reference window search, on terms made ahead in blocks.
// A step grows the right edge while the doubled sum is short of the total and
// r < n; otherwise it records the window if it reaches the total and is
// strictly shorter than the best so far, and drops the left edge.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "buffered/checkpoints.h"
#include "buffered/term_stream.h"
#include "core/params.h"
#include "core/plain_search.h"

namespace morvilan {

// The search between two steps: left edge l, right edge r, and twice the sum
// of terms l..r (wrapping), which (l, r) alone determine.
struct WalkState {
    Position l, r;
    std::uint64_t s2;
};

// Where a search starting afresh at left edge l (l - 1 ending a segment) would
// have its right edge: the empty window, grown past whole segments whose prefix
// sums stay short of half the total (where prefix sums cannot wrap); where
// they may, past the segments whose ends' doubled sums stay short while they
// grow from one segment to the next, else the empty window. Only a guess
// there: the walks that start from it are checked against the true walk.
WalkState fresh_start(const Checkpoints& c, Position l, Position n);

class EdgeWalk {
public:
    // Starts at `from` with best window (bestL, bestL + bestLen); each of its
    // two term streams is made by `helpers` threads (or none).
    EdgeWalk(const Params& p, const Checkpoints& c, const StreamLayout& layout, int helpers, WalkState from,
             Position bestLen, Position bestL);

    // Moves until the left edges up to `last` are done (l = last + 1) or the
    // right edge reaches n, whichever comes first (or `cancel` is set). The
    // left edge is published to `progress` now and then.
    void run_through(Position last, const std::atomic<bool>* cancel = nullptr,
                     std::atomic<Position>* progress = nullptr);
    // Grows the right edge as the current left edge's iteration does.
    void grow(const std::atomic<bool>* cancel = nullptr);
    // Continues from another state (the streams are made anew).
    void jump(WalkState to);
    // Goes on with `helpers` threads a stream (the streams are made anew).
    void use_helpers(int helpers);

    WalkState state() const { return {l_, r_, s2_}; }
    // Seconds its streams spent on the first touch of their memory (without helpers).
    double touch_seconds() const {
        return (left_ ? left_->touch_seconds() : 0) + (right_ ? right_->touch_seconds() : 0);
    }
    bool right_edge_at_end() const { return r_ == n_; }
    Position best_length() const { return bestLen_; }
    Position best_left() const { return bestL_; }
    // Takes (l, l + len) when it is strictly shorter than the best so far.
    void offer(Position len, Position l) {
        if (len < bestLen_) bestLen_ = len, bestL_ = l;
    }
    // Forgets the records so far: the next one is the shortest from here on.
    void forget_records() { bestLen_ = n_, bestL_ = 0; }
    // For the walk whose records are the answer: run_through stops once the
    // answer is settled (see answer_settled).
    void stop_when_settled() { stopsWhenSettled_ = true; }
    bool settled() const { return stopsWhenSettled_ && answer_settled(total_, bestLen_); }
    // Whether run_through has nothing left to do: r = n, every left edge
    // done, or a settled answer.
    bool done() const { return r_ == n_ || l_ > n_ || settled(); }

private:
    using U = std::uint64_t;

    void open_streams();
    void open(std::unique_ptr<TermStream>& stream, Position first, const SumChain* from = nullptr);
    void next_left_block();
    void next_right_block();
    // One edge's block: where it reads it, whether that is the other edge's
    // stream's, its own stream, and the block's number.
    struct Side {
        const Value*& at;
        bool& borrowed;
        std::unique_ptr<TermStream>& stream;
        Position& block;
    };
    Side left_side() { return {L_, lBorrowed_, left_, lBlock_}; }
    Side right_side() { return {R_, rBorrowed_, right_, rBlock_}; }
    void take_block(Side self, Side other, Position b, bool anew);
    void take_own_block(Side self, Side other, Position b, bool anew);
    void own_copy(Side edge, Side from);
    void moves(Position lLast, Position rStop);
    void steps(Position count);
    bool pass_held_segments(Position last);
    bool pass_short_segments();
    void move_left_edge(Position l, bool anew = false);
    void move_right_edge(Position r, bool anew = false);

    const Params& p_;
    const Checkpoints& c_;
    const StreamLayout layout_;
    int helpers_;
    const Position n_;
    const Value total_;
    const Position block_;
    std::unique_ptr<TermStream> left_, right_;
    const Value *L_ = nullptr, *R_ = nullptr;
    Position lBlock_ = 0, rBlock_ = 0, lBase_ = 1, rBase_ = 1;
    bool lBorrowed_ = false;  // L_ is a block the right edge's stream holds
    bool rBorrowed_ = false;  // R_ is a block the left edge's stream holds
    Position l_, r_, bestL_, bestLen_;
    bool stopsWhenSettled_ = false;
    U s2_;
    U vL_ = 0, vR_ = 0;  // 2 * term l and 2 * term r + 1
    // How the next moves go (see moves): by the right or the left edge's
    // vector runs, or by the edge steps; without AVX-512, by loops a run or
    // the steps, the loops tried again every kLoopsEvery stretches of steps.
    bool vectorRuns_;
    enum class Runs { steps, right, left, loops } runs_;
    static constexpr unsigned kLoopsEvery = 8;
    unsigned stepStretches_ = 0;
};

}  // namespace morvilan
