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
    over,     // the first chunk's exact walk ended the walk
};

class FloorRound {
public:
    FloorRound(Position n, FloorWalk start, const FloorWalker& walk, int threads, Position warm)
        : n_(n), start_(start), walk_(walk), threads_(threads), warm_(warm), first_(start.l + warm),
          length_(ceil_div(n - first_ + 1, threads)), results_(std::size_t(threads)), running_(threads - 1) {}

    FloorWalk run() {
        std::vector<std::thread> pool;
        for (int k = 1; k < threads_; ++k) {
            try {
                pool.emplace_back([this, k] { chunk(k); });
            } catch (const std::system_error&) {
                // Fewer chunks than planned leave left edges unwalked: the
                // walk goes on from the exact one's end.
                round_ = failed;
                running_ -= threads_ - k;
                break;
            }
        }
        try {
            exact();
        } catch (...) {
            round_ = failed;
            for (std::thread& t : pool) t.join();
            throw;
        }
        for (std::thread& t : pool) t.join();
        return merged();
    }

private:
    Position chunk_start(int k) const { return first_ + Position(k) * length_; }
    Position chunk_end(int k) const { return std::min(n_, chunk_start(k) + length_ - 1); }
    bool stopped() const { return round_.load(std::memory_order_relaxed) != going; }

    // The first left edges and chunk 0, exactly, the best of the first ones
    // published for the other chunks; then on until those are done, for the
    // walk to go on from where they settle nothing. Where one gives up, it
    // stops at once: the walk goes on by faster ways from there.
    void exact() {
        FloorWalk w = walk_(start_, first_ - 1, [](const FloorWalk&) { return false; });
        if (!ended(w)) {
            early_ = w.bestLen;
            ready_.store(true, std::memory_order_release);
            w = walk_(w, chunk_end(0), [this](const FloorWalk&) { return stopped(); });
            chunk0_ = w;
        }
        if (!ended(w) && !stopped())
            w = walk_(w, n_, [this](const FloorWalk&) { return stopped() || running_.load() == 0; });
        if (ended(w)) {
            int expected = going;
            round_.compare_exchange_strong(expected, over);
        }
        results_[0] = w;
    }

    // Chunk k from the floor, `warm_` left edges before it; its records stop it.
    void chunk(int k) {
        try {
            results_[std::size_t(k)] = from_floor(k);
        } catch (...) {
            round_ = failed;
        }
        --running_;
    }

    FloorWalk from_floor(int k) {
        const Position s = chunk_start(k), floor = s - warm_;
        FloorWalk w{floor, floor - 1, n_, 0};
        const FloorStop stop = [this](const FloorWalk&) { return stopped(); };
        // Records before the chunk are not looked at; one of length 0 would
        // stop the walk as settled, so it goes on.
        while (w.l < s && w.r < n_ && !stopped()) {
            w.bestLen = n_;
            w = walk_(w, s - 1, stop);
        }
        if (w.r == n_ || stopped()) return w;
        while (!ready_.load(std::memory_order_acquire) && !stopped()) std::this_thread::yield();
        if (stopped()) return w;
        // Against the first left edges' best, which the true walk's best before
        // the chunk is at most: a record here may be none there, but the chunk
        // is then not settled by the bound either way.
        const Position best = early_;
        w.bestLen = best, w.bestL = 0;
        w = walk_(w, chunk_end(k), [this, best](const FloorWalk& at) { return stopped() || at.bestLen < best; });
        if (w.bestLen < best) {
            int expected = going;
            round_.compare_exchange_strong(expected, failed);
        }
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
    const Position warm_, first_, length_;
    std::vector<FloorWalk> results_;
    std::atomic<int> round_{going};
    std::atomic<int> running_;
    std::atomic<bool> ready_{false};
    Position early_ = 0;   // the first left edges' best, once ready_
    FloorWalk chunk0_{};   // the exact walk at chunk 0's end
};

}  // namespace

bool floor_chunks_pay(const FloorWalk& before, const FloorWalk& now, int cpus) {
    constexpr Position kWindow = 64;
    const Position window = now.r - now.l;
    const bool farAhead = window >= kWindow && window >= 2 * (now.bestLen + 1);
    return farAhead && 4 * (now.r - before.r) <= Position(cpus + 4) * (now.l - before.l);
}

FloorWalk floor_chunks(Position n, FloorWalk start, const FloorWalker& walk, const FloorOptions& o) {
    const int threads = std::max(o.threads, 2);
    const Position left = n - start.l + 1;
    const Position warm = o.warmUp > 0 ? o.warmUp : std::max<Position>(Position(1) << 15, left / (64 * threads));
    if (left < 4 * warm * threads) return start;
    return FloorRound(n, start, walk, threads, warm).run();
}

}  // namespace morvilan
