#include "fast_search.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "fast_class.h"
#include "parallel.h"
#include "skip_ahead.h"
#include "term_kernels.h"

namespace morvilan {

namespace {

// Positions 1..n cut into K blocks of F terms; the last one may be shorter.
struct Blocks {
    Position n, F, K;
    Position start(Position b) const { return b * F + 1; }
    Position end(Position b) const { return piece_end(b, F, n); }
};

struct Kernels {
    void (*sums)(const Recurrence&, State*, Position, std::uint64_t*);
    void (*lanes)(const Recurrence&, Lane*, Position, Value);
};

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

class FastEngine {
public:
    FastEngine(const Params& p, const Modulus& mod, const FastOptions& o)
        : p_(p),
          rc_{std::uint64_t(p.A), std::uint64_t(p.B), std::uint64_t(p.C), mod.m},
          skip_(rc_.A, rc_.B, rc_.C, rc_.m),
          fresh_{std::uint64_t(p.a0) % mod.m, std::uint64_t(p.a1) % mod.m} {
        const Position F = std::max({o.minBlock, Position(2), ceil_div(p.n, std::max<Position>(o.maxBlocks, 1))});
        blocks_ = {p.n, F, ceil_div(p.n, F)};
        threads_ = o.threads > 0 ? o.threads : (p.n < (Position(1) << 20) ? 1 : available_cpus());
        const bool avx2 = o.allowAvx2 && mod.doubles_exact && avx2_available();
        kernels_ = avx2 ? Kernels{block_sums_avx2, lane_search_avx2} : Kernels{block_sums_scalar, lane_search_scalar};
    }

    std::optional<Answer> run() {
        sum_blocks();
        std::uint64_t total = 0;
        for (std::uint64_t s : sums_) total = std::min(total + s, kSumCap);
        if (total >= kSumCap) return std::nullopt;  // the doubled total would not fit
        if (total == 0) return Answer{p_.n, 0};
        total_ = Value(total);
        prefix_.assign(std::size_t(blocks_.K) + 1, 0);
        for (Position b = 0; b < blocks_.K; ++b) prefix_[b + 1] = prefix_[b] + Value(sums_[b]);
        return search_windows();
    }

private:
    // The state before term `pos` (pos >= 3).
    State state_before(Position pos) const { return skip_.advance(fresh_, std::uint64_t(pos - 3)); }

    void sum_blocks();
    void sum_block_alone(Position b);
    std::optional<Answer> search_windows();
    std::vector<Position> right_blocks() const;
    void search_first_block(Position d0, Best& best) const;

    const Params& p_;
    Recurrence rc_;
    SkipAhead skip_;
    State fresh_;
    Blocks blocks_{};
    int threads_ = 1;
    Kernels kernels_{};
    Value total_ = 0;
    std::vector<State> before_;          // state before each block's first term
    std::vector<std::uint64_t> sums_;    // each block's sum, capped
    std::vector<Value> prefix_;          // sum of the blocks before b
};

void FastEngine::sum_block_alone(Position b) {
    Position pos = blocks_.start(b);
    std::uint64_t sum = 0;
    State s = fresh_;
    if (b == 0) {
        sum = add_capped(add_capped(0, std::uint64_t(p_.a0)), std::uint64_t(p_.a1));
        pos = 3;
    } else {
        s = state_before(pos);
    }
    before_[b] = s;
    for (; pos <= blocks_.end(b); ++pos) {
        s = rc_.advance(s);
        sum = add_capped(sum, s.y);
    }
    sums_[b] = sum;
}

// Block 0 and a short last block alone; every full block between in groups of
// kSumLanes lanes, each lane running through `perLane` consecutive blocks.
void FastEngine::sum_blocks() {
    const Position K = blocks_.K, F = blocks_.F;
    before_.assign(std::size_t(K), fresh_);
    sums_.assign(std::size_t(K), 0);
    const Position firstFull = 1, lastFull = (p_.n % F == 0) ? K : K - 1;  // full blocks [1, lastFull)
    const Position full = std::max<Position>(0, lastFull - firstFull);
    const Position wantTasks = Position(threads_) * 8;
    const Position perLane = std::max<Position>(1, ceil_div(full, wantTasks * kSumLanes));
    const Position perTask = perLane * kSumLanes;
    const Position tasks = ceil_div(full, perTask);
    const SkipAhead::Matrix laneJump = skip_.power(std::uint64_t(perLane * F));

    run_tasks(threads_, std::size_t(tasks) + 2, [&](std::size_t t) {
        if (t == std::size_t(tasks)) return sum_block_alone(0);
        if (t == std::size_t(tasks) + 1) {
            if (lastFull < K && K > 1) sum_block_alone(K - 1);
            return;
        }
        const Position b0 = firstFull + Position(t) * perTask;
        State states[kSumLanes];
        std::uint64_t sums[kSumLanes];
        states[0] = state_before(blocks_.start(b0));
        for (int i = 1; i < kSumLanes; ++i) states[i] = skip_.apply(laneJump, states[i - 1]);
        for (Position j = 0; j < perLane; ++j) {
            for (int i = 0; i < kSumLanes; ++i) {
                sums[i] = 0;
                const Position b = b0 + i * perLane + j;
                if (b < lastFull) before_[b] = states[i];
            }
            kernels_.sums(rc_, states, F, sums);
            for (int i = 0; i < kSumLanes; ++i) {
                const Position b = b0 + i * perLane + j;
                if (b < lastFull) sums_[b] = sums[i];
            }
        }
    });
}

// For each block b, the block holding the right edge of the window that starts
// at b's first term: the first d with 2 * (prefix[d+1] - prefix[b]) >= total.
// -1 where no window starting in b reaches the total.
std::vector<Position> FastEngine::right_blocks() const {
    std::vector<Position> d(std::size_t(blocks_.K), -1);
    Position e = 0;
    for (Position b = 0; b < blocks_.K; ++b) {
        if (2 * (total_ - prefix_[b]) < total_) break;
        e = std::max(e, b);
        while (2 * (prefix_[e + 1] - prefix_[b]) < total_) ++e;
        d[b] = e;
    }
    return d;
}

// Block 0 holds terms 1 and 2, which need not be reduced: its left edges go
// one by one, with the right edge starting just before block d0.
void FastEngine::search_first_block(Position d0, Best& best) const {
    State left = fresh_, right = d0 == 0 ? fresh_ : before_[d0];
    auto term = [&](Position pos, State& s) {
        if (pos == 1) return std::uint64_t(p_.a0);
        if (pos == 2) return std::uint64_t(p_.a1);
        s = rc_.advance(s);
        return s.y;
    };
    Position r = blocks_.start(d0) - 1;
    Value sum = prefix_[d0];
    for (Position l = 1; l <= blocks_.end(0); ++l) {
        while (r < p_.n && 2 * sum < total_) sum += Value(term(++r, right));
        if (2 * sum < total_) return;  // no window starts here or later
        best.offer(r - l, l);
        sum -= Value(term(l, left));
    }
}

std::optional<Answer> FastEngine::search_windows() {
    const std::vector<Position> d = right_blocks();
    // Upper bound on the best r - l: the window from b's first term to the end of d[b].
    Position bound = p_.n - 1;
    for (Position b = 0; b < blocks_.K && d[b] >= 0; ++b) bound = std::min(bound, blocks_.end(d[b]) - blocks_.start(b));
    // Every window starting in b ends at or after d[b]'s first term.
    auto lower = [&](Position b) { return blocks_.start(d[b]) - blocks_.end(b); };
    std::vector<Position> candidates;
    for (Position b = 1; b < blocks_.K && d[b] >= 0; ++b)
        if (lower(b) <= bound) candidates.push_back(b);

    Best best(p_.n);
    const std::size_t groups = (candidates.size() + kGroup - 1) / kGroup;
    run_tasks(threads_, groups + 1, [&](std::size_t g) {
        if (g == groups) return search_first_block(d[0], best);
        Lane lanes[kGroup];
        for (int i = 0; i < kGroup; ++i) {
            const std::size_t c = g * kGroup + std::size_t(i);
            Lane& a = lanes[i];
            a = Lane{fresh_, fresh_, 1, 0, 0, 0, p_.n, 0};  // idle unless filled below
            if (c >= candidates.size()) continue;
            const Position b = candidates[c];
            if (lower(b) > best.length()) continue;
            a = Lane{before_[b], before_[d[b]], blocks_.start(b), blocks_.end(b), blocks_.start(d[b]) - 1,
                     prefix_[d[b]] - prefix_[b], p_.n, 0};
        }
        kernels_.lanes(rc_, lanes, p_.n, total_);
        for (const Lane& a : lanes)
            if (a.bestLen < p_.n) best.offer(a.bestLen, a.bestL);
    });
    return best.answer();
}

}  // namespace

std::optional<Answer> fast_search(const Params& p, const FastOptions& options) {
    const std::optional<Modulus> mod = fast_class(p);
    if (!mod) return std::nullopt;
    return FastEngine(p, *mod, options).run();
}

}  // namespace morvilan
