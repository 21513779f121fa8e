#include "buffered/edge_walk.h"

#include <algorithm>

#include "buffered/edge_runs.h"
#include "buffered/segment_passes.h"

namespace morvilan {

namespace {

// The edge steps use conditional moves written out on x86-64; elsewhere (or
// with MORVILAN_NO_ASM) masks do the same in plain C++.
#if defined(__x86_64__) && !defined(MORVILAN_NO_ASM)
#define MORVILAN_CMOV_STEPS 1
#else
inline std::uint64_t select(std::uint64_t mask, std::uint64_t a, std::uint64_t b) {
    return (a & mask) | (b & ~mask);
}
#endif

// Twice term k of a block of sums q, from its index i (i = k - base).
inline std::uint64_t term_at(const Value* q, Position i) { return std::uint64_t(q[i]) - std::uint64_t(q[i - 1]); }

// Byte distance of two pointers into different blocks, as an integer.
Value bytes(const Value* a, const Value* b) {
    return Value(reinterpret_cast<std::uintptr_t>(a) - reinterpret_cast<std::uintptr_t>(b));
}
Position distance(const Value* a, const Value* b) { return bytes(a, b) / Value(sizeof(Value)); }

}  // namespace

WalkState fresh_start(const Checkpoints& c, Position l, Position n) {
    const Position S = c.segment;
    const Value base = c.at[std::size_t((l - 1) / S)].prefix;
    if (c.total <= 0) return {l, l - 1, 0};
    std::size_t j = std::size_t((l - 1) / S);
    if (c.small) {
        while (j < c.at.size() && 2 * (c.at[j].peak - base) < c.total) ++j;
    } else {
        // Sums that may wrap: no segment is known to stay short. Where the
        // doubled sums at the segments' ends grow from segment to segment
        // (terms that are not negative, under a bound that allows 2^62), the
        // guess is the start of the first segment whose end's sum reaches the
        // total, a segment's steps short of the right edge: from the empty
        // window, each chunk's first grow had stepped through a whole window,
        // and at n = 2^31 - 1 with windows of 0.3 n fifteen CPUs took longer
        // than four. Where they do not grow, the empty window stays the guess:
        // jumping past segments there missed the true walk's short windows.
        // So does a grow through fewer than 8 segments, which sums that wrap
        // at random make often enough (at n = 3*10^8 with segments of 24576
        // terms five chunks of 49 jumped, and the walk took 1.5 s instead
        // of 0.6); a window that short costs a chunk little to grow to.
        constexpr std::size_t kLeastGrowing = 8;
        const std::size_t first = j;
        Value before = 0;
        for (; j < c.at.size(); ++j) {
            const Value sum = wrap_sub(prefix_at(c, std::min(Position(j + 1) * S, n), n), base);
            const Value doubled = wrap_add(sum, sum);
            if (doubled < before) return {l, l - 1, 0};
            if (doubled >= c.total) break;
            before = doubled;
        }
        if (j < c.at.size() && j - first < kLeastGrowing) return {l, l - 1, 0};
    }
    const Position r = j < c.at.size() ? Position(j) * S : n;
    const Value sum = wrap_sub(prefix_at(c, r, n), base);
    return {l, r, std::uint64_t(wrap_add(sum, sum))};
}

EdgeWalk::EdgeWalk(const Params& p, const Checkpoints& c, const StreamLayout& layout, int helpers, WalkState from,
                   Position bestLen, Position bestL)
    : p_(p),
      c_(c),
      layout_(layout),
      helpers_(helpers),
      n_(p.n),
      total_(c.total),
      block_(layout.block),
      l_(from.l),
      r_(from.r),
      bestL_(bestL),
      bestLen_(bestLen),
      s2_(from.s2),
      vectorRuns_(edge_runs_available()),
      runs_(vectorRuns_ ? Runs::right : Runs::loops) {
    open_streams();
}

// The left stream from the block holding l, the right one from the block
// holding r + 1 (none once r = n, nor the left one once l is past n: a walk
// ahead that ends the last chunk ends there, and where n is a whole number of
// blocks a helper would never make the block after the last). Both hold
// doubled prefix sums, whose differences are the doubled terms that a step
// adds to the doubled sum at the right edge or takes from it at the left.
void EdgeWalk::open_streams() {
    lBorrowed_ = rBorrowed_ = false;  // both edges' blocks are taken anew below
    if (r_ < n_) move_right_edge(r_, true);
    if (l_ <= n_) move_left_edge(l_, true);
}

// A stream of doubled prefix sums from block `first`; one already made starts
// again there, with as many helpers as the walk now has.
void EdgeWalk::open(std::unique_ptr<TermStream>& stream, Position first, const SumChain* from) {
    if (stream) stream->restart(first, helpers_, from);
    else stream = std::make_unique<TermStream>(p_, layout_, c_, helpers_, first, from);
}

void EdgeWalk::jump(WalkState to) {
    l_ = to.l, r_ = to.r, s2_ = to.s2;
    open_streams();
}

void EdgeWalk::use_helpers(int helpers) {
    if (helpers == helpers_) return;
    helpers_ = helpers;
    open_streams();
}

void EdgeWalk::next_left_block() {
    take_block(left_side(), right_side(), ++lBlock_, false), lBase_ += block_;
    vL_ = term_at(L_, 0);
}

void EdgeWalk::next_right_block() {
    take_block(right_side(), left_side(), ++rBlock_, false), rBase_ += block_;
    vR_ = term_at(R_, 0);
}

// Both edges read the same terms, the left edge a window's length behind. With
// no helpers, the right edge's stream still holds its block before the current
// one, so a left edge less than a block behind reads the right edge's blocks
// and its own stream makes nothing: half the divisions. Where the window
// trails the left edge, the right edge reads the left edge's blocks the same
// way. One edge borrows at a time, so that neither guard below waits on the
// other.
void EdgeWalk::take_block(Side self, Side other, Position b, bool anew) {
    if (const Value* held = !other.borrowed && other.stream ? other.stream->held(b) : nullptr) {
        self.at = held, self.borrowed = true;
        return;
    }
    // Its own stream goes on from its last block only if it made that one.
    take_own_block(self, other, b, anew || self.borrowed || !self.stream);
}

// Before a stream refills the slot that the other edge reads, the other
// edge's own stream makes that block; so it does before a stream starts again
// with helpers, which may refill either slot (use_helpers on a walk that had
// none, say, where the right edge's block, taken first, is the left's).
void EdgeWalk::take_own_block(Side self, Side other, Position b, bool anew) {
    if (other.borrowed && ((other.block != b && other.block % 2 == b % 2) || (anew && helpers_ > 0)))
        own_copy(other, self);
    // A stream of one chain goes on from the other's block before, where held.
    if (anew) open(self.stream, b, other.stream && b > 0 ? other.stream->after(b - 1) : nullptr);
    self.at = self.stream->take(b), self.borrowed = false;
}

// The block `edge` reads from the other's stream, made its own: copied where
// neither stream has helpers (and its own stream is open), else made anew.
void EdgeWalk::own_copy(Side edge, Side from) {
    if (edge.stream && from.stream && edge.stream->adopt(edge.block, *from.stream)) {
        edge.at = edge.stream->held(edge.block), edge.borrowed = false;
        return;
    }
    take_own_block(edge, from, edge.block, true);
}

// The segments that need no step (see segment_passes.h), at a segment's start.
bool EdgeWalk::pass_held_segments(Position last) {
    if (!c_.small || r_ >= n_ || (l_ - 1) % c_.segment != 0) return false;
    Value s2 = Value(s2_);
    const Position l = morvilan::pass_held_segments(c_, n_, l_, last, s2);
    if (l == l_) return false;
    offer(r_ - (l - 1), l - 1);
    l_ = l, s2_ = U(s2);
    if (l_ <= n_) move_left_edge(l_);
    return true;
}

bool EdgeWalk::pass_short_segments() {
    if (!c_.small || r_ >= n_ || r_ % c_.segment != 0) return false;
    Value s2 = Value(s2_);
    const Position r = morvilan::pass_short_segments(c_, n_, r_, s2);
    if (r == r_) return false;
    r_ = r, s2_ = U(s2);
    if (r_ < n_) move_right_edge(r_);
    return true;
}

// The right stream from term r + 1 on: in the block it reads, or (or `anew`)
// from r + 1's block.
void EdgeWalk::move_right_edge(Position r, bool anew) {
    if (anew || r / block_ != rBlock_ || (!right_ && !rBorrowed_)) {
        rBlock_ = r / block_;
        rBase_ = rBlock_ * block_ + 1;
        take_block(right_side(), left_side(), rBlock_, true);
    }
    vR_ = term_at(R_, r + 1 - rBase_);
}

// The left stream from left edge l on: in the block it reads, or (or `anew`)
// from l's block.
void EdgeWalk::move_left_edge(Position l, bool anew) {
    if (anew || (l - 1) / block_ != lBlock_) {
        lBlock_ = (l - 1) / block_;
        lBase_ = lBlock_ * block_ + 1;
        take_block(left_side(), right_side(), lBlock_, true);
    }
    vL_ = term_at(L_, l - lBase_);
}

void EdgeWalk::run_through(Position last, const std::atomic<bool>* cancel, std::atomic<Position>* progress) {
    last = std::min(last, n_);
    while (l_ <= last && r_ < n_ && !settled()) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        if (progress) progress->store(l_, std::memory_order_relaxed);
        if (pass_held_segments(last) || pass_short_segments()) continue;
        const Position lEnd = std::min(piece_end(lBlock_, block_, n_), ((l_ - 1) / c_.segment + 1) * c_.segment);
        if (l_ > lEnd) {
            next_left_block();
            continue;
        }
        const Position rEnd = piece_end(rBlock_, block_, n_);
        if (r_ == rEnd) {
            next_right_block();
            continue;
        }
        const Position rStop = std::min(rEnd, (r_ / c_.segment + 1) * c_.segment);  // stop at segment ends
        moves(std::min(lEnd, last), rStop);
    }
}

// Moves inside both blocks that keep r < n and drop no left edge past lLast:
// by runs where this machine has them, and the edge steps where a run's look
// would pass a bound. Which way is judged by the stretch before, from the
// right edge's moves a left edge's, g: on positions in cache, the right
// edge's runs were 1.3 to 2 times as fast as the steps from g = 1 on, the
// left edge's 3 to 4 times at g = 1/14, and the steps were the fastest
// between g = 1/4 and 1/2, by up to 1.3 times. Without vectors the runs are
// loops, which judge themselves by how long the runs are (g cannot tell long
// runs of both edges from a coin toss), and are tried again every few
// stretches of steps.
void EdgeWalk::moves(Position lLast, Position rStop) {
    const Position l0 = l_, r0 = r_;
    if (vectorRuns_ ? runs_ == Runs::right || runs_ == Runs::left
                    : runs_ == Runs::loops || ++stepStretches_ % kLoopsEvery == 0) {
        EdgeRun w{L_, lBase_, R_, rBase_, l_, r_, s2_, bestLen_, bestL_};
        if (!vectorRuns_) runs_ = scalar_runs(w, lLast, rStop, total_) ? Runs::loops : Runs::steps;
        else if (runs_ == Runs::right) right_runs(w, lLast, rStop, total_);
        else left_runs(w, lLast, rStop, total_);
        l_ = w.l, r_ = w.r, s2_ = w.s2, bestLen_ = w.bestLen, bestL_ = w.bestL;
        vL_ = term_at(L_, l_ - lBase_), vR_ = term_at(R_, r_ + 1 - rBase_);
    }
    // Each step moves one edge by one, so this many steps stay inside both
    // blocks, keep r < n and do not pass the last left edge.
    if (l_ == l0 && r_ == r0) steps(std::min(lLast - l_ + 1, rStop - r_));
    if (!vectorRuns_) return;
    const Position dl = l_ - l0, dr = r_ - r0;
    runs_ = 4 * dr >= 3 * dl ? Runs::right : 8 * dr < dl ? Runs::left : Runs::steps;
}

void EdgeWalk::grow(const std::atomic<bool>* cancel) {
    while (r_ < n_ && Value(s2_) < total_) {
        if (r_ == piece_end(rBlock_, block_, n_)) {
            if (cancel && cancel->load(std::memory_order_relaxed)) return;
            next_right_block();
        }
        s2_ += vR_;
        ++r_;
        vR_ = term_at(R_, r_ + 1 - rBase_);
    }
}

// Without branches on the data: one comparison picks the edge, conditional
// moves carry out its choice, and the next value of each edge waits in a
// register so that no load waits on the step before. Records are rare, so
// that one branch is predicted well.
void EdgeWalk::steps(Position count) {
    const Value* pl = L_ + (l_ - lBase_);      // q(l)
    const Value* pr = R_ + (r_ + 1 - rBase_);  // q(r + 1)
    // r - l is the distance of the two pointers plus a fixed bias: compare
    // that distance, in bytes, with the best length moved by the same bias.
    const Position bias = (r_ - l_) - distance(pr, pl);
    Value shorter = (bestLen_ - bias) * Value(sizeof(Value));
    const Value* bestPl = nullptr;  // where the last record in this run was
    U s2 = s2_, vL = vL_, vR = vR_;
    const Value total = total_;
    for (Position k = count; k > 0; --k) {
        const U candL = U(pl[1]) - U(pl[0]), candR = U(pr[1]) - U(pr[0]);
        const U record = (U(bytes(pr, pl) - shorter) >> 63) & U(Value(s2) >= total);  // r < n holds here
        if (__builtin_expect(record, 0)) {
            shorter = bytes(pr, pl);
            bestPl = pl;
        }
        // Both sums are made beside the comparison, which picks one.
        const U grown = s2 + vR, dropped = s2 - vL;
#ifdef MORVILAN_CMOV_STEPS
        const Value* scratch;
        asm("cmp %[total], %[s2]\n\t"
            "mov %[dropped], %[s2]\n\t"
            "cmovl %[grown], %[s2]\n\t"
            "cmovl %[candR], %[vR]\n\t"
            "cmovge %[candL], %[vL]\n\t"
            "lea 8(%[pr]), %[scratch]\n\t"
            "cmovl %[scratch], %[pr]\n\t"
            "lea 8(%[pl]), %[scratch]\n\t"
            "cmovge %[scratch], %[pl]"
            : [s2] "+&r"(s2), [scratch] "=&r"(scratch), [vR] "+r"(vR), [vL] "+r"(vL), [pr] "+r"(pr), [pl] "+r"(pl)
            : [total] "rm"(total), [grown] "r"(grown), [dropped] "r"(dropped), [candR] "r"(candR), [candL] "r"(candL)
            : "cc");
#else
        const bool grow = Value(s2) < total;
        const U g = U(0) - U(grow);
        s2 = select(g, grown, dropped);
        vR = select(g, candR, vR);
        vL = select(g, vL, candL);
        pr += grow;
        pl += !grow;
#endif
    }
    if (bestPl) {
        bestLen_ = shorter / Value(sizeof(Value)) + bias;
        bestL_ = lBase_ + (bestPl - L_);
    }
    l_ = lBase_ + (pl - L_);
    r_ = rBase_ + (pr - R_) - 1;
    s2_ = s2, vL_ = vL, vR_ = vR;
}

}  // namespace morvilan
