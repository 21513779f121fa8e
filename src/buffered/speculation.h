// Chunks of left edges walked ahead on spare cores. The walk's whole state at an
// iteration is its right edge, and two walks that meet in the same state go on
// alike. So each chunk is walked from a guessed right edge (where a search
// starting afresh at the chunk would put it); when the true walk arrives at
// the chunk and its right edge after the first grow is the guess's, the
// chunk's records and end state are taken as they are. Otherwise the true walk
// goes through the chunk itself, without waiting for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "buffered/checkpoints.h"
#include "buffered/edge_walk.h"
#include "buffered/term_stream.h"

namespace morvilan {

struct ChunkResult {
    Position firstR = -1;                // the right edge after the first left edge's grow
    Position bestLen = 0, bestL = 0;     // the chunk's shortest recorded window (bestLen = n: none)
    WalkState end{};                     // where the chunk's walk stopped
};

class Speculation {
public:
    // Chunk k covers left edges k*length + 1 .. (k+1)*length, for 1 <= k < chunks.
    Speculation(const Params& p, const Checkpoints& c, Position length, Position chunks, int workers);
    ~Speculation();
    Speculation(const Speculation&) = delete;
    Speculation& operator=(const Speculation&) = delete;

    Position length() const { return length_; }
    Position chunks() const { return chunks_; }
    // Chunk k's right edge after its first grow, once known; -1 until then.
    Position first_right(Position k) const { return firstR_[std::size_t(k)].load(); }
    // Whether chunk k's walk is done or so far along that waiting for it is
    // sooner than walking the chunk here (a walk ahead is about three times
    // slower a left edge, its streams being made without helpers).
    bool worth_waiting(Position k) const;
    // Waits for chunk k's result.
    const ChunkResult& result(Position k);
    // Stops the walks still running.
    void cancel() { cancel_ = true; }

private:
    void walk_chunk(Position k);

    const Params& p_;
    const Checkpoints& c_;
    StreamLayout layout_;
    Position length_, chunks_;
    std::vector<ChunkResult> results_;
    std::vector<std::atomic<Position>> firstR_, progress_;
    std::vector<char> done_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::atomic<bool> cancel_{false};
    std::thread runner_;
};

}  // namespace morvilan
