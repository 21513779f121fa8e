#include "buffered/running_max_walk.h"

#include <algorithm>
#include <vector>

#include "buffered/exact_chunks.h"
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

}  // namespace

Answer running_max_walk(const Params& p, const Checkpoints& c, Position length, int threads) {
    const std::vector<Value> peaks = running_peaks(p, c);
    const Position S = c.segment;
    const Answer start = starting_answer(p.n);
    return walk_exact_chunks(p, c, 1, length, threads, start.bestR - start.bestL, start.bestL, [&](Position l) {
        Value highest = 0;  // the largest of prefix(0..l-1)
        for (Position j = 0; j < (l - 1) / S; ++j) highest = std::max(highest, peaks[std::size_t(j)]);
        return first_reaching(p, c, peaks, c.total + 2 * highest, l);
    });
}

}  // namespace morvilan
