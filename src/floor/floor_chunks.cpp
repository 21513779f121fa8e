#include "floor/floor_chunks.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace morvilan {

namespace {

enum Round : int {
    going,    // the chunks are being walked
    failed,   // a chunk's walk from the floor made a record: its bound settles nothing
    over,     // the exact walk ended the walk
};

class FloorRound {
public:
    FloorRound(Position n, FloorWalk start, const FloorWalker& walk, int threads, Position warm)
        : n_(n), start_(start), walk_(walk), threads_(threads), warm_(warm), results_(std::size_t(threads)),
          running_(threads - 1) {}

    FloorWalk run() {
        std::vector<std::thread> pool;
        for (int k = 1; k < threads_; ++k) {
            try {
                pool.emplace_back([this, k] { chunk(k); });
            } catch (const std::system_error&) {
                // Fewer chunks than planned leave rows unclimbed: the walk
                // goes on from the exact one's end.
                round_ = failed;
                running_ -= threads_ - k;
                break;
            }
        }
        try {
            exact();
        } catch (...) {
            fail();
            for (std::thread& t : pool) t.join();
            throw;
        }
        for (std::thread& t : pool) t.join();
        return merged();
    }

private:
    // Chunk k's share of the rows, k >= 1: from its start up to the next
    // chunk's, the rows from where the exact walk's right edge was after its
    // first stretch up to n cut evenly.
    Position chunk_start(int k) const { return rows_ + Position(k) * each_; }
    // Where chunk k's walk is done: a walk at (l, r) at or below the true one
    // keeps the true right edge at r or above from l on, so every window from
    // l up to r - best is at least best long and holds no record. Reaching
    // the next chunk's start plus the best record, its walk settles every
    // left edge up to that start; the last chunk's walk goes on to n, as does
    // any whose target is past n.
    Position reach(int k) const { return k + 1 < threads_ ? std::min(n_, chunk_start(k + 1) + early_) : n_; }
    bool stopped() const { return round_.load(std::memory_order_relaxed) != going; }
    void fail() {
        int expected = going;
        round_.compare_exchange_strong(expected, failed);
    }

    // The first stretch exactly, about 2 * warm_ moves of both edges: its best
    // record and right edge place the chunks, published for the others.
    // Then chunk 0 exactly, up to where it settles chunk 1's start, and on
    // until the others are done, for the walk to go on from where they
    // settle nothing; where one gives up, it stops at once: the walk goes on
    // by faster ways from there.
    void exact() {
        const Position moves = 2 * warm_;
        FloorWalk w = walk_(start_, n_, [this, moves](const FloorWalk& at) {
            return (at.l - start_.l) + (at.r - start_.r) >= moves;
        });
        if (ended(w)) end_round();
        else if (!place(w)) fail();
        // The others start from here, or see the round over.
        ready_.store(true, std::memory_order_release);
        if (!stopped()) {
            w = walk_(w, n_, [this](const FloorWalk& at) { return stopped() || at.r >= reach(0); });
            chunk0_ = w;
        }
        if (!ended(w) && !stopped())
            w = walk_(w, n_, [this](const FloorWalk&) { return stopped() || running_.load() == 0; });
        if (ended(w)) end_round();
        results_[0] = w;
    }

    // The exact walk ended the walk.
    void end_round() {
        int expected = going;
        round_.compare_exchange_strong(expected, over);
    }

    // The chunks' rows from the exact walk's right edge on; none where too
    // few are left for each chunk's warm-up to pay.
    bool place(const FloorWalk& w) {
        early_ = w.bestLen;
        rows_ = w.r;
        each_ = ceil_div(n_ - rows_, threads_);
        return each_ >= 2 * warm_;
    }

    // Chunk k from the floor, `warm_` left edges before it; its records stop it.
    void chunk(int k) {
        try {
            results_[std::size_t(k)] = from_floor(k);
        } catch (...) {
            fail();
        }
        --running_;
    }

    FloorWalk from_floor(int k) {
        while (!ready_.load(std::memory_order_acquire) && !stopped()) std::this_thread::yield();
        if (stopped()) return {};
        const Position s = chunk_start(k), floor = s - warm_, target = reach(k);
        FloorWalk w{floor, floor - 1, n_, 0};
        // Records before the chunk are not looked at (one of length 0 would
        // stop the walk as settled, so it goes on); reaching the target
        // there settles the chunk all the same.
        auto done = [&] { return w.r >= target || stopped(); };
        while (w.l < s && !done()) {
            w.bestLen = n_;
            w = walk_(w, s - 1, [this, target](const FloorWalk& at) { return stopped() || at.r >= target; });
        }
        if (done()) return w;
        // Against the first stretch's best, which the true walk's best before
        // the chunk is at most: a record here may be none there, but the chunk
        // is then not settled by the bound either way.
        const Position best = early_;
        w.bestLen = best, w.bestL = 0;
        w = walk_(w, n_, [this, best, target](const FloorWalk& at) {
            return stopped() || at.bestLen < best || at.r >= target;
        });
        if (w.bestLen < best) fail();
        return w;
    }

    bool ended(const FloorWalk& w) const { return floor_walk_ended(w, n_) || w.bestLen == 0; }

    FloorWalk merged() const {
        if (round_ != going) return results_[0];
        // The first chunk whose walk from the floor reached n: so had the true walk.
        for (int k = 1; k < threads_; ++k) {
            const FloorWalk& w = results_[std::size_t(k)];
            if (w.r == n_) return {w.l, n_, chunk0_.bestLen, chunk0_.bestL};
        }
        return {n_ + 1, results_.back().r, chunk0_.bestLen, chunk0_.bestL};
    }

    const Position n_;
    const FloorWalk start_;
    const FloorWalker& walk_;
    const int threads_;
    const Position warm_;
    std::vector<FloorWalk> results_;
    std::atomic<int> round_{going};
    std::atomic<int> running_;
    std::atomic<bool> ready_{false};
    // Set by the exact walk before ready_: the first stretch's best, and the chunks' rows.
    Position early_ = 0, rows_ = 0, each_ = 0;
    FloorWalk chunk0_{};  // the exact walk where it settled chunk 1's start
};

}  // namespace

bool floor_chunks_pay(const FloorWalk& before, const FloorWalk& now, int cpus, int anyPaceFrom) {
    constexpr Position kWindow = 64;
    const Position window = now.r - now.l;
    const bool farAhead = window >= kWindow && window >= 2 * (now.bestLen + 1);
    return farAhead &&
           (cpus >= anyPaceFrom || 4 * (now.r - before.r) <= Position(cpus + 4) * (now.l - before.l));
}

FloorWalk floor_chunks(Position n, FloorWalk start, const FloorWalker& walk, const FloorOptions& o) {
    const int threads = std::max(o.threads, 2);
    const Position rows = n - start.r;
    const Position warm = o.warmUp > 0 ? o.warmUp : std::max<Position>(Position(1) << 15, rows / (64 * threads));
    if (rows < 4 * warm * threads) return start;
    return FloorRound(n, start, walk, threads, warm).run();
}

}  // namespace morvilan
