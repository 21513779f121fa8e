/*
 * Finds the last position from which the sum to the end, doubled, is at least the total, in
 * wrapping arithmetic. Segments are searched in parallel, each replayed from its checkpoint, and
 * share only the best position so far; 0 means none.
 */
#include "tail_search.h"

#include <algorithm>
#include <atomic>

#include "parallel.h"

namespace morvilan {

namespace {

// The last qualifying l among first..last, all in segment j; 0 if none.
Position last_in_segment(const Params& p, const Checkpoints& c, Position j, Position first, Position last) {
    const Checkpoint& cp = c.at[std::size_t(j)];
    PlainState s = cp.state;
    Value prefix = cp.prefix;  // sum of terms before pos
    Position found = 0;
    for (Position pos = j * c.segment + 1; pos <= last; ++pos) {
        if (pos >= first) {
            const Value sum = wrap_sub(c.total, prefix);
            // Sums may wrap and terms may be negative, so a miss says nothing about later
            // positions and the scan runs on. With total 10, prefix 5 qualifies (10 >= 10), prefix
            // 6 does not (8).
            if (wrap_add(sum, sum) >= c.total) found = pos;
        }
        Value t;
        if (pos <= 2) {
            // The state stays put here: segment 0's checkpoint must already hold a0 and a1 for
            // position 3.
            t = pos == 1 ? p.a0 : p.a1;
        } else {
            t = step(p, s.x, s.y);
            s = {s.y, t};
        }
        prefix = wrap_add(prefix, t);
    }
    return found;
}

}  // namespace

Position last_reaching_left_edge(const Params& p, const Checkpoints& c, Position from, int threads) {
    const Position firstSegment = (from - 1) / c.segment, lastSegment = (p.n - 1) / c.segment;
    std::atomic<Position> best{0};
    run_tasks(threads, std::size_t(lastSegment - firstSegment + 1), [&](std::size_t i) {
        const Position j = lastSegment - Position(i);
        const Position first = std::max(from, j * c.segment + 1), last = std::min((j + 1) * c.segment, p.n);
        // A stale value only costs a needless scan, since best never falls.
        if (best.load(std::memory_order_relaxed) > last) return;  // a later segment has one
        const Position found = last_in_segment(p, c, j, first, last);
        Position seen = best.load();
        // A failed exchange reloads seen, so a later find is never overwritten.
        while (found > seen && !best.compare_exchange_weak(seen, found)) {
        }
    });
    return best.load();
}

}  // namespace morvilan
