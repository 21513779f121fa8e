/*
 * A background thread walks the chunks after the first, each from its own fresh start. A chunk's
 * first right edge is published as soon as its first grow ends, for early comparison; the full
 * result follows under the mutex, and result() blocks until then.
 */
#include "buffered/speculation.h"

#include <system_error>

#include "core/parallel.h"

namespace morvilan {

Speculation::Speculation(const Params& p, const Checkpoints& c, Position length, Position chunks, int workers)
    : p_(p),
      c_(c),
      length_(length),
      chunks_(chunks),
      results_(std::size_t(chunks)),
      firstR_(std::size_t(chunks)),
      progress_(std::size_t(chunks)),
      done_(std::size_t(chunks), 0) {
    for (auto& f : firstR_) f = -1;
    for (auto& f : progress_) f = 0;
    // Small blocks of one chain: a worker's streams stay small.
    layout_ = {p.n, c.segment, 1, 2048, (p.n + 2047) / 2048};
    try {
        runner_ = std::thread([this, workers] {
            // Task 0 is chunk 1: chunk 0 gets no walk here.
            run_tasks(workers, std::size_t(chunks_ - 1), [this](std::size_t i) { walk_chunk(Position(i) + 1); });
        });
    } catch (const std::system_error&) {
        // No thread to spare: every chunk is marked done with no result.
        std::fill(done_.begin(), done_.end(), 1);
    }
}

Speculation::~Speculation() {
    cancel_ = true;
    // The workers use this object's members, so they must end before those are destroyed.
    if (runner_.joinable()) runner_.join();
}

void Speculation::walk_chunk(Position k) {
    ChunkResult res;
    if (!cancel_) {
        const Position first = k * length_ + 1;
        EdgeWalk walk(p_, c_, layout_, false, fresh_start(c_, first, p_.n), p_.n, 0);
        walk.grow(&cancel_);
        res.firstR = cancel_ ? -1 : walk.state().r;
        firstR_[std::size_t(k)] = res.firstR;
        walk.run_through(piece_end(k, length_, p_.n), &cancel_, &progress_[std::size_t(k)]);
        res.bestLen = walk.best_length();
        res.bestL = walk.best_left();
        res.end = walk.state();
        // Makes worth_waiting() true for a finished chunk, since last - n is never positive.
        progress_[std::size_t(k)] = p_.n;
        if (cancel_) res.firstR = -1;  // cut short: not a result
    }
    {
        // Setting done_ under the lock keeps a waiter from missing the wake-up between its test
        // and its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        results_[std::size_t(k)] = res;
        done_[std::size_t(k)] = 1;
    }
    finished_.notify_all();
}

bool Speculation::worth_waiting(Position k) const {
    const Position last = piece_end(k, length_, p_.n);
    // At length 3000, waiting pays once 1000 or fewer left edges remain.
    return 3 * (last - progress_[std::size_t(k)].load(std::memory_order_relaxed)) <= length_;
}

const ChunkResult& Speculation::result(Position k) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_[std::size_t(k)] != 0; });
    return results_[std::size_t(k)];
}

}  // namespace morvilan
