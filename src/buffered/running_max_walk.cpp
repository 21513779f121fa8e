#include "buffered/running_max_walk.h"

#include <algorithm>
#include <vector>

#include "buffered/edge_walk.h"
#include "buffered/tail_search.h"
#include "core/parallel.h"
#include "core/plain_search.h"

namespace morvilan {

namespace {

// Every segment's largest prefix sum where it can raise the running maximum;
// a bound elsewhere. Segments with only a bound that passes the maximum so far
// are summed again from their checkpoints.
std::vector<Value> running_peaks(const Params& p, const Checkpoints& c) {
    std::vector<Value> peaks(c.at.size());
    Value highest = 0;
    for (std::size_t j = 0; j < c.at.size(); ++j) {
        Value peak = c.at[j].peak;
        if (!c.peak_exact(j) && peak > highest) {
            PlainState s = c.at[j].state;
            peak = c.at[j].prefix + sum_segment(p, c.segment, Position(j), s).peak;
        }
        peaks[j] = peak;
        highest = std::max(highest, peak);
    }
    return peaks;
}

// The first r >= 0 with 2*prefix(r) >= bar, or n, as a walk state at left edge l
// (l - 1 ending a segment).
WalkState first_reaching(const Params& p, const Checkpoints& c, const std::vector<Value>& peaks, Value bar,
                         Position l) {
    const Value base = c.at[std::size_t((l - 1) / c.segment)].prefix;
    auto at = [&](Position r, Value prefix) { return WalkState{l, r, std::uint64_t(2 * (prefix - base))}; };
    if (0 >= bar) return at(0, 0);
    for (std::size_t j = 0; j < c.at.size(); ++j) {
        if (2 * peaks[j] < bar) continue;
        PlainState s = c.at[j].state;
        Value prefix = c.at[j].prefix;
        const Position last = piece_end(Position(j), c.segment, p.n);
        for (Position pos = Position(j) * c.segment + 1; pos <= last; ++pos) {
            prefix += next(p, pos, s.x, s.y);
            if (2 * prefix >= bar) return at(pos, prefix);
        }
    }
    return at(p.n, c.total);
}

struct ChunkResult {
    Position bestLen, bestL;
    Position tailFrom;  // the left edge where the right edge reached n; 0 if it did not
};

}  // namespace

Answer running_max_walk(const Params& p, const Checkpoints& c, Position length, int threads) {
    const std::vector<Value> peaks = running_peaks(p, c);
    const Position S = c.segment, chunks = ceil_div(p.n, length);
    // Blocks of up to 8 segments side by side while that stays within 16384
    // terms, else small blocks of one chain: each walk's streams stay small.
    const Position chains = std::clamp<Position>(16384 / S, 1, 8);
    const Position block = chains > 1 ? chains * S : 2048;
    const StreamLayout layout{p.n, S, int(chains), block, ceil_div(p.n, block)};

    std::vector<ChunkResult> results(static_cast<std::size_t>(chunks));
    run_tasks(threads, results.size(), [&](std::size_t k) {
        const Position l = Position(k) * length + 1, last = piece_end(Position(k), length, p.n);
        Value highest = 0;  // the largest of prefix(0..l-1)
        for (Position j = 0; j < (l - 1) / S; ++j) highest = std::max(highest, peaks[std::size_t(j)]);
        const WalkState start = first_reaching(p, c, peaks, c.total + 2 * highest, l);
        ChunkResult& out = results[k];
        out = {p.n, 0, start.r == p.n ? l : 0};
        if (start.r == p.n) return;
        EdgeWalk walk(p, c, layout, false, start, p.n, 0);
        walk.run_through(last);
        out.bestLen = walk.best_length(), out.bestL = walk.best_left();
        if (walk.right_edge_at_end() && walk.state().l <= last) out.tailFrom = walk.state().l;
    });

    // Chunks in order: the earliest of equally short records stays.
    const Answer start = starting_answer(p.n);
    Position bestLen = start.bestR - start.bestL, bestL = start.bestL;
    for (const ChunkResult& r : results) {
        if (r.bestLen < bestLen) bestLen = r.bestLen, bestL = r.bestL;
        if (r.tailFrom == 0) continue;
        const Position l = last_reaching_left_edge(p, c, r.tailFrom, threads);
        if (l > 0 && p.n - l < bestLen) bestLen = p.n - l, bestL = l;
        break;
    }
    return {bestL, bestL + bestLen};
}

}  // namespace morvilan
