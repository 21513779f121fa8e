#include "buffered/tail_search.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/parallel.h"

namespace morvilan {

namespace {

constexpr int kChains = 8;

inline bool reaches(Value total, Value prefix) {
    const Value sum = wrap_sub(total, prefix);
    return wrap_add(sum, sum) >= total;
}

// The last qualifying l among first..last, all in segment j; 0 if none.
Position last_in_segment(const Params& p, const Checkpoints& c, Position j, Position first, Position last) {
    const Checkpoint& cp = c.at[std::size_t(j)];
    PlainState s = cp.state;
    Value prefix = cp.prefix;  // sum of terms before pos
    Position found = 0;
    for (Position pos = j * c.segment + 1; pos <= last; ++pos) {
        if (pos >= first && reaches(c.total, prefix)) found = pos;
        const Value t = next(p, pos, s.x, s.y);  // a0 and a1 at positions 1 and 2
        prefix = wrap_add(prefix, t);
    }
    return found;
}

// The same for kChains whole segments j0.. side by side, none of them segment 0,
// so that their divisions overlap.
Position last_in_segments(const Params& p, const Checkpoints& c, Position j0, Position first) {
    const Params q = p;
    Value x[kChains], y[kChains], prefix[kChains];
    Position found[kChains];
    for (int k = 0; k < kChains; ++k) {
        const Checkpoint& cp = c.at[std::size_t(j0 + k)];
        x[k] = cp.state.x, y[k] = cp.state.y, prefix[k] = cp.prefix, found[k] = 0;
    }
    const Value total = c.total;
    for (Position i = 1; i <= c.segment; ++i) {
#pragma GCC unroll 8
        for (int k = 0; k < kChains; ++k) {
            const Position pos = (j0 + k) * c.segment + i;
            if (pos >= first && reaches(total, prefix[k])) found[k] = pos;
            const Value t = step(q, x[k], y[k]);
            x[k] = y[k];
            y[k] = t;
            prefix[k] = wrap_add(prefix[k], t);
        }
    }
    return *std::max_element(found, found + kChains);
}

inline bool reaches_from_start(Value total, Value prefix) { return wrap_add(prefix, prefix) >= total; }

// The first qualifying r of segment j; r = 0 if none.
Reached first_in_segment(const Params& p, const Checkpoints& c, Position j) {
    const Checkpoint& cp = c.at[std::size_t(j)];
    PlainState s = cp.state;
    Value prefix = cp.prefix;
    const Position last = piece_end(j, c.segment, p.n);
    for (Position pos = j * c.segment + 1; pos <= last; ++pos) {
        prefix = wrap_add(prefix, next(p, pos, s.x, s.y));
        if (reaches_from_start(c.total, prefix)) return {pos, prefix};
    }
    return {0, 0};
}

// The same for kChains whole segments j0.. side by side, none of them segment 0:
// the first of the first segment that has one.
Reached first_in_segments(const Params& p, const Checkpoints& c, Position j0) {
    const Params q = p;
    Value x[kChains], y[kChains], prefix[kChains];
    Reached found[kChains];
    for (int k = 0; k < kChains; ++k) {
        const Checkpoint& cp = c.at[std::size_t(j0 + k)];
        x[k] = cp.state.x, y[k] = cp.state.y, prefix[k] = cp.prefix, found[k] = {0, 0};
    }
    const Value total = c.total;
    for (Position i = 1; i <= c.segment; ++i) {
#pragma GCC unroll 8
        for (int k = 0; k < kChains; ++k) {
            const Value t = step(q, x[k], y[k]);
            x[k] = y[k];
            y[k] = t;
            prefix[k] = wrap_add(prefix[k], t);
            // The first only: a later one leaves it.
            const bool first = found[k].r == 0 && reaches_from_start(total, prefix[k]);
            found[k].r = first ? (j0 + k) * c.segment + i : found[k].r;
            found[k].prefix = first ? prefix[k] : found[k].prefix;
        }
    }
    for (const Reached& f : found)
        if (f.r > 0) return f;
    return {0, 0};
}

}  // namespace

Reached first_reaching_right_edge(const Params& p, const Checkpoints& c, int threads) {
    const Position lastSegment = (p.n - 1) / c.segment;
    // Segment 0 (terms 1 and 2) and the last (maybe short) go alone; the whole
    // segments between go kChains at a time, in order.
    const Position lo = 1, hi = lastSegment;  // grouped: [lo, hi)
    const Position groups = hi > lo ? (hi - lo + kChains - 1) / kChains : 0;
    // The first found so far: tasks past it stop.
    std::atomic<Position> best{p.n + 1};
    std::mutex mutex;
    Reached first{p.n, c.total};
    auto offer = [&](Reached found) {
        if (found.r == 0) return;
        std::lock_guard<std::mutex> lock(mutex);
        if (found.r < best.load()) best = found.r, first = found;
    };
    const std::size_t tasks = std::size_t(groups) + 2;
    auto task = [&](std::size_t i) {
        if (i == 0) return offer(first_in_segment(p, c, 0));
        const Position j0 = lo + Position(i - 1) * kChains, j1 = std::min(hi, j0 + kChains);  // segments j0..j1-1
        if (i == tasks - 1) {
            if (lastSegment > 0 && best.load(std::memory_order_relaxed) > lastSegment * c.segment)
                offer(first_in_segment(p, c, lastSegment));
            return;
        }
        if (best.load(std::memory_order_relaxed) <= j0 * c.segment) return;  // an earlier segment has one
        if (j1 - j0 == kChains) return offer(first_in_segments(p, c, j0));
        for (Position j = j0; j < j1; ++j)
            if (const Reached found = first_in_segment(p, c, j); found.r > 0) return offer(found);
    };
    // Where sums wrap at random the grow mostly ends within a few terms: the
    // first tasks go on this thread, and threads start only past them.
    constexpr std::size_t kAlone = 2;
    std::size_t i = 0;
    for (; i < std::min(kAlone, tasks) && best.load() > p.n; ++i) task(i);
    if (best.load() > p.n) run_tasks(threads, tasks - i, [&](std::size_t k) { task(i + k); });
    return first;
}

Position last_reaching_left_edge(const Params& p, const Checkpoints& c, Position from, int threads) {
    const Position firstSegment = (from - 1) / c.segment, lastSegment = (p.n - 1) / c.segment;
    // The last segment (maybe short) and segment 0 (terms 1 and 2) go alone;
    // the whole segments between go kChains at a time, from the end.
    const Position lo = std::max<Position>(firstSegment, 1), hi = lastSegment;  // grouped: [lo, hi)
    const Position groups = hi > lo ? (hi - lo + kChains - 1) / kChains : 0;
    std::atomic<Position> best{0};
    auto offer = [&](Position found) {
        Position seen = best.load();
        while (found > seen && !best.compare_exchange_weak(seen, found)) {
        }
    };
    run_tasks(threads, std::size_t(groups) + 2, [&](std::size_t i) {
        if (i == 0) {
            const Position first = std::max(from, lastSegment * c.segment + 1);
            return offer(last_in_segment(p, c, lastSegment, first, p.n));
        }
        if (i == std::size_t(groups) + 1) {
            if (firstSegment == 0 && lastSegment > 0) offer(last_in_segment(p, c, 0, from, c.segment));
            return;
        }
        const Position j0 = std::max(lo, hi - Position(i) * kChains);
        const Position j1 = hi - Position(i - 1) * kChains;  // segments j0..j1-1
        if (best.load(std::memory_order_relaxed) > j1 * c.segment) return;  // a later segment has one
        if (j1 - j0 == kChains) return offer(last_in_segments(p, c, j0, from));
        for (Position j = j1 - 1; j >= j0; --j) {
            const Position found = last_in_segment(p, c, j, std::max(from, j * c.segment + 1), (j + 1) * c.segment);
            if (found) return offer(found);
        }
    });
    return best.load();
}

Answer answer_at_end(const Params& p, const Checkpoints& c, Position l, Position r, Position bestLen,
                     Position bestL, int threads) {
    if (r == p.n && l <= p.n) {
        const Position last = last_reaching_left_edge(p, c, l, threads);
        if (last > 0 && p.n - last < bestLen) bestLen = p.n - last, bestL = last;
    }
    return {bestL, bestL + bestLen};
}

}  // namespace morvilan
