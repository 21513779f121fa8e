#include "linear/fast_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "linear/fast_class.h"
#include "core/parallel.h"
#include "linear/skip_ahead.h"
#include "linear/term_kernels.h"

namespace morvilan {

namespace {

__extension__ typedef __int128 Wide;

// Positions 1..n cut into K blocks of F terms; the last one may be shorter.
struct Blocks {
    Position n, F, K;
    Position start(Position b) const { return b * F + 1; }
    Position end(Position b) const { return piece_end(b, F, n); }
};

// Blocks short enough that their bounds rule most of them out: the shortest
// window's length wanders by about sqrt(n) positions from one left edge to the
// next region, so blocks are a small fraction of that.
Blocks cut(Position n, const FastOptions& o) {
    const Position root = Position(std::sqrt(double(n))) / std::max<Position>(o.rootDivisor, 1);
    const Position F = std::max({o.minBlock, Position(4), root, ceil_div(n, std::max<Position>(o.maxBlocks, 1))});
    return {n, F, ceil_div(n, F)};
}

// The shortest window so far, as (r - l, l): smaller is better.
class Best {
public:
    explicit Best(Position n) : len_(n - 1), l_(1), lenSeen_(n - 1) {}
    void offer(Position len, Position l) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (len < len_ || (len == len_ && l < l_)) len_ = len, l_ = l, lenSeen_.store(len);
    }
    Position length() const { return lenSeen_.load(std::memory_order_relaxed); }
    Answer answer() const { return {l_, l_ + len_}; }

private:
    std::mutex mutex_;
    Position len_, l_;
    std::atomic<Position> lenSeen_;
};

// A thread for every 2^20 terms at most, as a term costs well under a
// nanosecond here (at n = 2*10^6, fifteen threads took 10 to 30 ms, one 2 ms).
int default_threads(Position n) { return cpus_for_terms(n, 20); }

// Block states are kept for every kStride-th block only (and the first
// kStride blocks); the others are one matrix jump away.
constexpr Position kStride = 16;

// Shorter inputs are turned away by their sum alone, or by their first
// kFirstTerms terms' where those tell.
constexpr Position kLongEnoughToCheck = Position(1) << 16;
constexpr Position kFirstTerms = 4096;

class FastEngine {
public:
    FastEngine(const Params& p, const Modulus& mod, const LeadingTerms& lead, const FastOptions& o)
        : p_(p),
          lead_(lead),
          rc_{std::uint64_t(p.A), std::uint64_t(p.B), std::uint64_t(p.C), mod.m},
          skip_(rc_.A, rc_.B, rc_.C, rc_.m),
          base_{std::uint64_t(lead.t3), std::uint64_t(lead.t4)},
          blocks_(cut(p.n, o)),
          subBlock_(std::max<Position>({o.minSubBlock, 1, blocks_.F / std::max<Position>(o.subDivisor, 1)})),
          runBlocks_(std::max<Position>(o.runBlocks, 1)),
          team_(o.threads > 0 ? o.threads : default_threads(p.n)) {
        kernels_ = pick_kernels(rc_, mod.doubles_exact, o.allowAvx2 ? o.widest : KernelWidth::portable);
        for (Position j = 1; j < kStride; ++j) jumps_[std::size_t(j)] = skip_.power(std::uint64_t(j * blocks_.F));
    }

    std::optional<Answer> run();
    // Blocks short enough for the wrapped total that did not fit with these,
    // and as long as `o` allows (see shorter_blocks), or 0.
    Position shorter_blocks(const FastOptions& o) const;

private:
    // The state before term `pos` (pos >= 5), and before block b's first term (b >= 1).
    State state_before(Position pos) const { return skip_.advance(base_, std::uint64_t(pos - 5)); }
    State block_state(Position b) const {
        if (b < kStride) return early_[std::size_t(b)];
        const State s = strided_[std::size_t(b / kStride)];
        return b % kStride ? skip_.apply(jumps_[std::size_t(b % kStride)], s) : s;
    }
    void keep_state(Position b, State s) {
        if (b < kStride) early_[std::size_t(b)] = s;
        if (b % kStride == 0) strided_[std::size_t(b / kStride)] = s;
    }
    Value term(Position pos, State& s) const;
    // The sum of blocks b..e-1 (negative for e < b): exact, as the engine's
    // class keeps every such span it takes within 2^62, even where the prefix
    // sums themselves wrap.
    Value span(Position b, Position e) const { return Value(prefix_[std::size_t(e)] - prefix_[std::size_t(b)]); }
    // The block where the window from block b's first left edge ends: the least
    // e >= `from` with 2 * span(b, e + 1) >= total. With a positive total the
    // window ends at or after its left edge, and `from` may be any earlier
    // block's end; otherwise the right edge trails the left one and may end in
    // any earlier block, and `from` must be where block b - 1's window ends,
    // so that the gap between stays within one window and one block.
    Position right_block(Position b, Position from) const {
        Position e = total_ > 0 ? std::max(from, b) : from;
        while (2 * span(b, e + 1) < total_) ++e;
        return e;
    }
    // A lower bound on r - l for the left edges of block b, whose windows end
    // at block d or later (at position 0 or later for d = 0).
    Position lower(Position b, Position d) const { return (d == 0 ? 0 : blocks_.start(d)) - blocks_.end(b); }

    void sum_blocks();
    void sum_block_alone(Position b);
    template <class Keep>
    void sum_pieces(State first, Position length, Position count, Position per, const SkipAhead::Matrix& jump,
                    const Keep& keep) const;
    Value largest_term() const;
    Lane idle_lane() const { return Lane{base_, base_, 1, 0, 0, 0, p_.n, 0}; }
    void walk_lanes(Lane* lanes, Best& best) const;
    std::optional<Value> totals();
    bool wrapped_total_fits(Value total) const;
    bool may_fit() const;
    std::optional<Answer> search_windows();
    std::optional<Position> walk_first_blocks(Best& best, Position budget) const;
    struct Candidate {
        Position b, d;  // a block of left edges, and where its first window ends
    };
    struct Run;
    std::vector<Run> candidates(Position lo, Position hi, Position d, Position bound) const;
    void walk_group(const Candidate* c, std::size_t count, Best& best) const;
    void walk_block_from_start(const Candidate& c, Best& best) const;
    struct Run {
        Position b, last, d;  // blocks b..last, and where b's first window ends
    };
    bool refinable(const Run& run, Position lastBlock) const;
    bool refining_pays() const;
    void walk_run_by_blocks(const Run& run, Best& best) const;
    void walk_run_refined(const Run& run, Best& best) const;
    struct Stretch;
    void fill(Stretch& st, Position fromBlock, Position toBlock) const;
    Position last_window_block(Position first) const;

    const Params& p_;
    LeadingTerms lead_;
    Recurrence rc_;
    SkipAhead skip_;
    State base_;  // terms 3 and 4: the state before term 5
    Blocks blocks_;
    Position subBlock_, runBlocks_;
    TaskTeam team_;
    KernelSet kernels_{};
    Value total_ = 0;
    bool wraps_ = false;  // the total wrapped: what is kept is its value modulo 2^64
    std::optional<Value> unfit_;  // a wrapped total too large for these blocks
    std::vector<std::uint64_t> prefix_;   // block sums, then the sum of the blocks before b, wrapping
    std::vector<State> strided_;          // state before every kStride-th block
    std::array<State, kStride> early_{};  // state before each of the first blocks
    std::array<SkipAhead::Matrix, kStride> jumps_{};
    // Sub-blocks bounded, and those of them that could still beat the best
    // window and were walked, over the runs refined so far (by every thread).
    mutable std::atomic<Position> subBlocksBounded_{0}, subBlocksWalked_{0};
};

// Terms 1 to 4 as they are; from 5 on from the state s, which moves.
Value FastEngine::term(Position pos, State& s) const {
    switch (pos) {
        case 1: return p_.a0;
        case 2: return p_.a1;
        case 3: return lead_.t3;
        case 4: return lead_.t4;
        default: s = rc_.advance(s); return Value(s.y);
    }
}

// Block 0 from term 3 on (terms 1 and 2 are added apart, with their signs),
// and a short last block.
void FastEngine::sum_block_alone(Position b) {
    std::uint64_t sum = 0;
    Position pos = blocks_.start(b);
    State s = base_;
    if (b == 0) {
        for (pos = 3; pos <= std::min<Position>(4, blocks_.end(0)); ++pos) sum = add_capped(sum, std::uint64_t(term(pos, s)));
    } else {
        s = state_before(pos);
        keep_state(b, s);
    }
    for (; pos <= blocks_.end(b); ++pos) {
        s = rc_.advance(s);
        sum = add_capped(sum, s.y);
    }
    prefix_[std::size_t(b) + 1] = sum;
}

// Block 0 and a short last block alone; every full block between in groups of
// kSumLanes lanes, each lane running through `perLane` consecutive blocks.
void FastEngine::sum_blocks() {
    const Position K = blocks_.K, F = blocks_.F;
    prefix_.assign(std::size_t(K) + 1, 0);
    strided_.assign(std::size_t(ceil_div(K, kStride)), base_);
    const Position firstFull = 1, lastFull = (p_.n % F == 0) ? K : K - 1;  // full blocks [1, lastFull)
    const Position full = std::max<Position>(0, lastFull - firstFull);
    const Position wantTasks = Position(team_.size()) * 8;
    const Position perLane = std::max<Position>(1, ceil_div(full, wantTasks * kSumLanes));
    const Position perTask = perLane * kSumLanes;
    const Position tasks = ceil_div(full, perTask);
    const SkipAhead::Matrix laneJump = skip_.power(std::uint64_t(perLane * F));

    team_.run(std::size_t(tasks) + 2, [&](std::size_t t) {
        if (t == std::size_t(tasks)) return sum_block_alone(0);
        if (t == std::size_t(tasks) + 1) {
            if (lastFull < K && K > 1) sum_block_alone(K - 1);
            return;
        }
        const Position b0 = firstFull + Position(t) * perTask;
        sum_pieces(state_before(blocks_.start(b0)), F, std::min(perTask, lastFull - b0), perLane, laneJump,
                   [&](Position k, State s, std::uint64_t sum) {
                       keep_state(b0 + k, s);
                       prefix_[std::size_t(b0 + k) + 1] = sum;
                   });
    });
}

// `count` consecutive pieces of `length` terms from the state `first`, in
// kSumLanes lanes, each through `per` of them (`jump` is `per` pieces long):
// keep(k, state before piece k, its sum) for each.
template <class Keep>
void FastEngine::sum_pieces(State first, Position length, Position count, Position per,
                            const SkipAhead::Matrix& jump, const Keep& keep) const {
    State states[kSumLanes], before[kSumLanes];
    std::uint64_t sums[kSumLanes];
    states[0] = first;
    for (int i = 1; i < kSumLanes; ++i) states[i] = skip_.apply(jump, states[i - 1]);
    for (Position j = 0; j < per; ++j) {
        for (int i = 0; i < kSumLanes; ++i) sums[i] = 0, before[i] = states[i];
        kernels_.sums(rc_, states, length, sums);
        for (int i = 0; i < kSumLanes; ++i)
            if (i * per + j < count) keep(i * per + j, before[i], sums[i]);
    }
}

// The block sums become prefix sums, wrapping. Nothing unless every window
// sum that the walk meets stays far from wrapping when doubled. Either all
// window sums lie within |a0| + |a1| + the terms from 3 on, below 2^62, and the
// total is exact (and positive, where a leading term is negative); or no term
// is negative and the total wraps, and then the walk never holds more than half
// the wrapped total and one block, which must stay below 2^62.
std::optional<Value> FastEngine::totals() {
    std::uint64_t rest = 0, total = std::uint64_t(p_.a0) + std::uint64_t(p_.a1);
    for (Position b = 0; b < blocks_.K; ++b) {
        const std::uint64_t blockSum = prefix_[std::size_t(b) + 1];
        rest = std::min(rest + blockSum, kSumCap);
        total += blockSum;
    }
    const Wide reach = Wide(magnitude(p_.a0)) + magnitude(p_.a1) + rest;
    wraps_ = reach >= Wide(kSumCap);
    if (!wraps_ && Value(total) <= 0 && (p_.a0 < 0 || p_.a1 < 0)) return std::nullopt;
    if (wraps_ && !wrapped_total_fits(Value(total))) {
        unfit_ = Value(total);
        return std::nullopt;
    }
    prefix_[1] += std::uint64_t(p_.a0) + std::uint64_t(p_.a1);
    for (Position b = 1; b < blocks_.K; ++b) prefix_[std::size_t(b) + 1] += prefix_[std::size_t(b)];
    return Value(total);
}

// Before any block is summed: a total that may wrap needs, whatever its
// wrapped value, two blocks' worth of the largest term below 2^63. Where
// that fails, a long input whose terms could reach 2^62 in all would sum every
// block only to be turned away, so it is turned away at once. A shorter one
// is turned away once its first terms reach 2^62 (terms from 3 on are not
// negative): on the portable kernels, summing every block of 6*10^4 terms
// first took a quarter of the reference's whole run.
bool FastEngine::may_fit() const {
    const Wide reach = Wide(magnitude(p_.a0)) + magnitude(p_.a1) + Wide(p_.n) * Wide(rc_.m - 1);
    if (reach < Wide(kSumCap) || 2 * Wide(blocks_.F) * largest_term() < Wide(1) << 63) return true;
    if (p_.n >= kLongEnoughToCheck) return false;
    Wide first = Wide(magnitude(p_.a0)) + magnitude(p_.a1);
    Value x = p_.a0, y = p_.a1;
    for (Position i = 3; i <= std::min<Position>(p_.n, kFirstTerms) && first < Wide(kSumCap); ++i)
        first += Wide(next(p_, i, x, y));
    return first < Wide(kSumCap);
}

bool FastEngine::wrapped_total_fits(Value total) const {
    if (p_.a0 < 0 || p_.a1 < 0) return false;
    return Wide(magnitude(total)) + 2 * Wide(blocks_.F) * largest_term() < Wide(1) << 63;
}

// A wrapped total that leaves too little room for two blocks of the largest
// term may leave it for two shorter ones: the longest that fit, and no longer
// than half the window's expected length, |T| / m (the mean term is m / 2,
// the doubled sum |T|), since where windows are about as short as a block
// nearly every block is a candidate. No shorter than the options allow (64
// terms and a 2^20th of n by default), and shorter than these; else 0.
// Summing the blocks again costs a totals pass, far less than the buffered
// engine would take: `1 2 3 5 7 5000000000000000` at n = 10^8 on 15 CPUs,
// 152 ms before (13 of them the blocks that did not fit), 74 with blocks of
// about 250 terms instead of 500 (whole process, medians of 7); where the
// window trails by 153, blocks of 125 terms took the engine 85 ms, of 250
// 128 (the buffered engine 80).
Position FastEngine::shorter_blocks(const FastOptions& o) const {
    // Negative leading terms do not fit a wrapped total at any length.
    if (!unfit_ || p_.a0 < 0 || p_.a1 < 0) return 0;
    const Wide room = (Wide(1) << 63) - 1 - Wide(magnitude(*unfit_));
    const Wide fit = room / (2 * Wide(largest_term()));  // 2 F largest <= room
    const Wide half = Wide(magnitude(*unfit_)) / Wide(rc_.m) / 2;
    const Position least = std::max({o.minBlock, Position(4), ceil_div(p_.n, std::max<Position>(o.maxBlocks, 1))});
    const Wide F = std::min(fit, half);
    return F >= Wide(least) && F < Wide(blocks_.F) ? Position(F) : 0;
}

// The largest term there is (terms from 5 on lie below m; m - 1 >= 0).
Value FastEngine::largest_term() const {
    return std::max({p_.a0, p_.a1, lead_.t3, lead_.t4, Value(rc_.m - 1)});
}

std::optional<Answer> FastEngine::run() {
    if (!may_fit()) return std::nullopt;
    sum_blocks();
    const std::optional<Value> total = totals();
    if (!total) return std::nullopt;
    if (*total == 0 && !wraps_) return Answer{p_.n, 0};  // every term is 0
    total_ = *total;
    return search_windows();
}

// The first blocks hold the terms that may be negative: their left edges go
// one by one as the reference walks them, the right edge placed by block sums
// for the first grow. The walk stops at the end of the first block where its
// right edge is the least that reaches the total (at once, for non-negative
// terms): from there on every left edge's window is the shortest from it (the
// longest gap behind it, where the right edge trails a total that is not positive),
// which the other blocks assume. Returns that block, or nothing when the walk
// has not settled within `budget` left edges.
std::optional<Position> FastEngine::walk_first_blocks(Best& best, Position budget) const {
    State left = base_, right = base_;
    Value S[5] = {0, p_.a0, wrap_add(p_.a0, p_.a1), 0, 0};  // sums of terms 1..r, r <= 4
    S[3] = wrap_add(S[2], lead_.t3);
    S[4] = wrap_add(S[3], lead_.t4);
    Position r = 0;
    while (r < std::min<Position>(4, p_.n) && 2 * S[r] < total_) ++r;
    Value sum = S[r];
    if (2 * sum < total_ && r < p_.n) {  // past term 4 the sums only grow
        const Position d = right_block(0, 0);
        if (d > 0) r = blocks_.start(d) - 1, sum = span(0, d), right = block_state(d);
    }
    Value last = r >= 5 ? Value(right.y) : (r >= 1 ? S[r] - S[r - 1] : 0);  // term r
    for (Position l = 1, b = 0;; ++l) {
        while (r < p_.n && 2 * sum < total_) {
            last = term(++r, right);
            sum += last;
        }
        if (2 * sum >= total_) {
            best.offer(r - l, l);
        } else if (l >= 3) {
            return blocks_.K - 1;  // the terms left are not negative: no window starts here or later
        }
        if (l == blocks_.end(b)) {
            // Settled: the right edge is the least that reaches (l >= 4 here), or,
            // where the right edge trails, the first position.
            if (b == blocks_.K - 1 || 2 * (sum - last) < total_ || (r == 0 && total_ <= 0)) return b;
            if (l >= budget) return std::nullopt;
            ++b;
        }
        sum -= term(l, left);
    }
}

// Blocks lo..hi whose shortest possible window, bounded by block sums, could
// beat `bound` (d: where lo's first window ends), as runs of blocks in a row,
// at most runBlocks_ each.
std::vector<FastEngine::Run> FastEngine::candidates(Position lo, Position hi, Position d, Position bound) const {
    std::vector<Run> found;
    for (Position b = lo; b <= hi; ++b) {
        d = right_block(b, d);
        if (lower(b, d) > bound) continue;
        if (!found.empty() && found.back().last == b - 1 && b - found.back().b < runBlocks_) found.back().last = b;
        else found.push_back({b, b, d});
    }
    return found;
}

// kGroup candidates side by side; those that can no longer beat the best
// window found meanwhile stay idle.
void FastEngine::walk_group(const Candidate* c, std::size_t count, Best& best) const {
    Lane lanes[kGroup];
    for (std::size_t i = 0; i < std::size_t(kGroup); ++i) {
        lanes[i] = idle_lane();
        if (i >= count || lower(c[i].b, c[i].d) > best.length()) continue;
        if (c[i].d == 0) {
            walk_block_from_start(c[i], best);
            continue;
        }
        const Position b = c[i].b, d = c[i].d;
        lanes[i] = Lane{block_state(b), block_state(d), blocks_.start(b), blocks_.end(b), blocks_.start(d) - 1,
                        span(b, d), p_.n, 0};
    }
    walk_lanes(lanes, best);
}

// kGroup lanes walked side by side, their records offered.
void FastEngine::walk_lanes(Lane* lanes, Best& best) const {
    kernels_.lanes(rc_, lanes, p_.n, total_);
    for (int i = 0; i < kGroup; ++i)
        if (lanes[i].bestLen < p_.n) best.offer(lanes[i].bestLen, lanes[i].bestL);
}

// A block whose right edge trails back into block 0, where terms 1 to 4 are
// not the lanes' to make: its left edges walked one by one, the right edge
// from position 0.
void FastEngine::walk_block_from_start(const Candidate& c, Best& best) const {
    State left = block_state(c.b), right = base_;
    Position r = 0;
    Value sum = -span(0, c.b);
    for (Position l = blocks_.start(c.b); l <= blocks_.end(c.b); ++l) {
        while (r < p_.n && 2 * sum < total_) sum += term(++r, right);
        if (2 * sum >= total_) best.offer(r - l, l);
        left = rc_.advance(left);
        sum -= Value(left.y);
    }
}

// The last block whose first left edge has a window: the sum from there to
// the end reaches half the total (always, for a total that is not positive).
Position FastEngine::last_window_block(Position first) const {
    if (total_ <= 0) return blocks_.K - 1;
    std::uint64_t suffix = 0;
    for (Position b = blocks_.K - 1; b >= first; --b) {
        suffix = add_capped(suffix, std::uint64_t(span(b, b + 1)));
        if (2 * suffix >= std::uint64_t(total_)) return b;
    }
    return first - 1;
}

// Left edges the first blocks' walk may take to settle before the engine
// hands the input on (checked at block ends).
Position first_blocks_budget(const Blocks& blocks) { return std::max(2 * blocks.F, blocks.n / 256); }

std::optional<Answer> FastEngine::search_windows() {
    Best best(p_.n);
    const Position budget = first_blocks_budget(blocks_);
    const std::optional<Position> walked = walk_first_blocks(best, budget);
    if (!walked) return std::nullopt;

    const Position first = *walked + 1, lastBlock = last_window_block(first);

    // The candidates cluster where the windows are shortest: they are gathered
    // first, as runs of blocks, then dealt out a run a task, so that every
    // thread gets a share.
    const Position blocksLeft = lastBlock - first + 1;
    const Position ranges = std::min<Position>(blocksLeft, Position(team_.size()) * 4);
    const Position per = ranges > 0 ? ceil_div(blocksLeft, ranges) : 1;

    // Upper bound on the best r - l: the records of the walk so far, and from
    // each later block's first left edge, the window to the end of the block
    // where it first reaches. Where each range's first window ends is kept.
    Position bound = best.length();
    std::vector<Position> rangeEnds(static_cast<std::size_t>(ranges));
    for (Position b = first, d = 0; b <= lastBlock; ++b) {
        d = right_block(b, d);
        bound = std::min(bound, blocks_.end(d) - blocks_.start(b));
        if ((b - first) % per == 0) rangeEnds[std::size_t((b - first) / per)] = d;
    }

    std::vector<std::vector<Run>> found(static_cast<std::size_t>(ranges));
    team_.run(std::size_t(ranges), [&](std::size_t t) {
        const Position lo = first + Position(t) * per;
        if (lo <= lastBlock) found[t] = candidates(lo, std::min(lastBlock, lo + per - 1), rangeEnds[t], bound);
    });
    std::vector<Run> all;
    for (const std::vector<Run>& f : found) all.insert(all.end(), f.begin(), f.end());

    team_.run(all.size(), [&](std::size_t t) {
        const Run& run = all[t];
        if (refinable(run, lastBlock) && refining_pays()) walk_run_refined(run, best);
        else walk_run_by_blocks(run, best);
    });
    return best.answer();
}

// Blocks [fromBlock, toBlock] cut into sub-blocks of subBlock_ terms (the last
// one may be shorter): the state before each and their sums from the start.
struct FastEngine::Stretch {
    Position start, end, G, count;
    std::vector<std::uint64_t> prefix;  // prefix[i]: the sum of sub-blocks 0..i-1, wrapping
    std::vector<State> states;          // the state before sub-block i
    Position first(Position i) const { return start + i * G; }
    Position last(Position i) const { return std::min(end, start + (i + 1) * G - 1); }
};

void FastEngine::fill(Stretch& st, Position fromBlock, Position toBlock) const {
    const Position G = subBlock_;
    st.start = blocks_.start(fromBlock), st.end = blocks_.end(toBlock), st.G = G;
    const Position length = st.end - st.start + 1, full = length / G;
    st.count = ceil_div(length, G);
    st.prefix.assign(std::size_t(st.count) + 1, 0);
    st.states.resize(std::size_t(st.count));

    const Position per = std::max<Position>(1, ceil_div(full, kSumLanes));
    sum_pieces(block_state(fromBlock), G, full, per, skip_.power(std::uint64_t(per * G)),
               [&](Position k, State s, std::uint64_t sum) {
                   st.states[std::size_t(k)] = s;
                   st.prefix[std::size_t(k) + 1] = sum;
               });
    if (full < st.count) {  // the short last one
        State s = skip_.advance(block_state(fromBlock), std::uint64_t(full * G));
        st.states[std::size_t(full)] = s;
        std::uint64_t sum = 0;
        for (Position pos = st.first(full); pos <= st.end; ++pos) s = rc_.advance(s), sum += s.y;
        st.prefix[std::size_t(full) + 1] = sum;
    }
    for (Position i = 0; i < st.count; ++i) st.prefix[std::size_t(i) + 1] += st.prefix[std::size_t(i)];
}

// A run is cut into sub-blocks where its windows end in blocks from 1 on and
// the block after it has a window: that window bounds every right edge of the run.
bool FastEngine::refinable(const Run& run, Position lastBlock) const {
    return 2 * subBlock_ <= blocks_.F && run.d >= 1 && run.last < lastBlock;
}

// Sub-blocks pay where their sums rule most of them out. Where nearly all of
// them could still beat the best window (windows about as short as a block),
// making their sums costs a pass over the run's terms and each walk of one
// regrows its right edge: on the portable kernels such inputs ran at 0.56 to
// 0.74 times the reference's speed with sub-blocks and 0.78 to 1.03 without,
// while those whose sub-blocks were mostly ruled out (3 to 26% walked) ran at
// about twice the speed with them. So once the runs refined so far have
// bounded a few thousand sub-blocks, the rest are refined only while under
// half of those were walked.
bool FastEngine::refining_pays() const {
    const Position bounded = subBlocksBounded_.load(std::memory_order_relaxed);
    return bounded < 4096 || 2 * subBlocksWalked_.load(std::memory_order_relaxed) < bounded;
}

// The run's blocks as they are, kGroup of them side by side.
void FastEngine::walk_run_by_blocks(const Run& run, Best& best) const {
    Candidate group[kGroup];
    std::size_t count = 0;
    for (Position b = run.b, d = run.d; b <= run.last; ++b) {
        d = right_block(b, d);
        group[count++] = {b, d};
        if (count == std::size_t(kGroup) || b == run.last) walk_group(group, count, best), count = 0;
    }
}

// The run's blocks bounded again by sub-block sums, on the left edges and on
// the stretch where their right edges may be (from block run.d to where the
// next block's first window ends); the sub-blocks that could beat the best
// window are walked in lanes.
void FastEngine::walk_run_refined(const Run& run, Best& best) const {
    // Block by block: a trailing right edge's gap stays within one window.
    Position d = run.d;
    for (Position b = run.b + 1; b <= run.last + 1; ++b) d = right_block(b, d);
    // Kept by each thread from run to run: memory given back and taken again
    // costs every thread of the process a flush of its address translations.
    thread_local Stretch left, right;
    thread_local std::vector<Position> ends;
    fill(left, run.b, run.last);
    fill(right, run.d, d);
    const Value base = span(run.b, run.d);
    auto sum_to = [&](Position c, Position e) {  // from left sub-block c's first term to right sub-block e's end
        return base + Value(right.prefix[std::size_t(e) + 1] - left.prefix[std::size_t(c)]);
    };
    ends.resize(std::size_t(left.count));
    Position bound = best.length();
    for (Position c = 0, e = 0; c < left.count; ++c) {
        while (2 * sum_to(c, e) < total_) ++e;
        ends[std::size_t(c)] = e;
        bound = std::min(bound, right.last(e) - left.first(c));
    }
    Lane group[kGroup];
    int count = 0;
    auto walk = [&] {
        for (int i = count; i < kGroup; ++i) group[i] = idle_lane();
        walk_lanes(group, best);
        count = 0;
    };
    Position walked = 0;
    for (Position c = 0; c < left.count; ++c) {
        const Position e = ends[std::size_t(c)];
        if (right.first(e) - left.last(c) > std::min(bound, best.length())) continue;
        ++walked;
        group[count++] = Lane{left.states[std::size_t(c)], right.states[std::size_t(e)], left.first(c), left.last(c),
                              right.first(e) - 1, sum_to(c, e - 1), p_.n, 0};
        if (count == kGroup) walk();
    }
    if (count > 0) walk();
    subBlocksBounded_.fetch_add(left.count, std::memory_order_relaxed);
    subBlocksWalked_.fetch_add(walked, std::memory_order_relaxed);
}

// Below this length the reference's steps are about as fast or faster, on
// any modulus. Earlier sweeps in fast spells put the line at 3072 terms for
// moduli from 2^24 on (0.90 to 1.05 times the reference's speed at 2048) and
// at 2048 below. But the machine has slow spells in which this engine's code
// runs about 1.6 times as long while the reference's steps keep their speed
// (a core shared with other work slows throughput, not one chain of
// divisions): there, on 18 random inputs of moduli from 110 to 2^52 (one
// core, medians of 201 alternating runs), it ran at 0.42 to 0.96 times the
// reference's speed at 2048 terms, 0.58 to 1.53 at 3072, and 0.77 to 1.81 at
// 4096, the three below 1 there on moduli past 2^51, where the dispatch does
// not take it on one core (their dividends pass 2^53).
constexpr Position kShortest = 4096;

// Inputs that the engine would turn away on what its parameters show, before
// it is set up (about 4 us) and its blocks summed:
// - leading terms of 2^62 or more in all, which may_fit() turns away: under
//   2657 7565586902896956720 6850832785689916405 3 3 79 -651909 the setup
//   had made the answer 0.84 times the reference's speed;
// - a negative leading term where the total, which must then be positive, is
//   bounded at 0 or below by a0 + a1 + (n - 2)(m - 1), every term from 3 on
//   a remainder in [0, m - 1]: under 19395 -21 3 3 1 23 1 (every term from 3
//   on 0) the setup and sums had taken 18 us before the reference's steps
//   took their 197.
bool turned_away_at_once(const Params& p, std::uint64_t m) {
    if (Wide(magnitude(p.a0)) + magnitude(p.a1) >= Wide(kSumCap)) return true;
    if (p.a0 >= 0 && p.a1 >= 0) return false;
    return Wide(p.a0) + p.a1 + Wide(p.n - 2) * Wide(m - 1) <= 0;
}

// Whether the first blocks' walk is sure to go past its budget unsettled, so
// that summing every block would only lead to handing the input on (at n =
// 37190, -7411 -82634 1 0 1235795645057 147 that sum had made the whole run 0.91
// times the reference's speed on one core). With a0, a1 <= 0 and a positive
// total T the first right edge r1 is past 2 and 2 * P(r1) >= T, where P(k) is
// the sum of terms 1 to k; every term from 3 on lies in [0, m - 1]. At a left
// edge l >= 3 the walk settles once the window without its last term falls
// short of T / 2, and that window's sum is at least P(r1 - 1) - P(l - 1) >=
// P(r1) - (m - 1) - P(l - 1): it has not settled while P(l - 1) <= a0 + a1 +
// (l - 3)(m - 1) <= -(m - 1), up to l = 2 + |a0 + a1| / (m - 1). (A total that
// is not positive is turned away after the sum anyway.) Only where no sum can
// come near wrapping.
bool settles_past_budget(const Params& p, std::uint64_t m, const Blocks& blocks) {
    if (p.a0 > 0 || p.a1 > 0 || m < 2) return false;
    if (Wide(magnitude(p.a0)) + magnitude(p.a1) + Wide(p.n) * Wide(m - 1) >= Wide(kSumCap)) return false;
    const Wide unsettledThrough = 2 + Wide(-(p.a0 + p.a1)) / Wide(m - 1);
    // The first block end at or past the budget, where the walk hands over.
    // (Unsettled up to the last block's end, n, the total cannot be positive.)
    const Position handsOver = ceil_div(first_blocks_budget(blocks), blocks.F) * blocks.F;
    return Wide(handsOver) <= unsettledThrough;
}

}  // namespace

// A modulus of 1 makes every term from 3 on 0, and costs this engine a whole
// division a term, with the dividend as quotient: at n = 59648, -20 24 0 2 34
// with D = 1 ran at 1.5 times the reference's speed, with D = -1 (where the
// reference divides by nothing) at 0.5, and the buffered engine at 13 and 6.7
// times (one core, before the periodic engine was tried below 2^16 terms; it
// now takes such inputs first, from 2048 terms on).
bool fast_search_worth_trying(const Params& p) {
    const std::optional<Modulus> mod = fast_class(p);
    if (!mod || mod->m == 1 || p.n < kShortest) return false;
    return mod->doubles_exact || default_threads(p.n) > 1;
}

std::optional<Answer> fast_search(const Params& p, const FastOptions& options) {
    const std::optional<Modulus> mod = fast_class(p);
    if (!mod) return std::nullopt;
    if (turned_away_at_once(p, mod->m) || settles_past_budget(p, mod->m, cut(p.n, options))) return std::nullopt;
    const LeadingTerms lead = leading_terms(p);
    Position F = 0;
    {  // its blocks' memory goes before the next engine's comes
        FastEngine engine(p, *mod, lead, options);
        if (std::optional<Answer> answer = engine.run()) return answer;
        F = engine.shorter_blocks(options);
    }
    if (F == 0) return std::nullopt;
    FastOptions shorter = options;
    shorter.minBlock = F, shorter.rootDivisor = Position(1) << 40, shorter.maxBlocks = ceil_div(p.n, F);
    if (settles_past_budget(p, mod->m, cut(p.n, shorter))) return std::nullopt;
    return FastEngine(p, *mod, lead, shorter).run();
}

}  // namespace morvilan
