/*
 * Both passes bound a segment's doubled window sums from its checkpoint, so a whole segment is
 * crossed without stepping its terms.
 */
#include "buffered/segment_passes.h"

#include <algorithm>

namespace morvilan {

Position pass_held_segments(const Checkpoints& c, Position n, Position l, Position last, Value& s2) {
    const Position S = c.segment;
    for (Position j = (l - 1) / S; l <= n; ++j) {
        const Position end = piece_end(j, S, n);
        const Checkpoint& cp = c.at[std::size_t(j)];
        const Value highest = std::max(cp.prefix, cp.peak);  // bounds every P(l - 1) of the segment
        // With prefix 10, highest 14 and s2 = 50, the smallest doubled window is 42: a total of 42
        // passes, 43 stops.
        if (end > last || s2 + 2 * (cp.prefix - highest) < c.total) break;
        s2 += 2 * (cp.prefix - prefix_at(c, end, n));
        l = end + 1;
    }
    return l;
}

Position pass_short_segments(const Checkpoints& c, Position n, Position r, Value& s2) {
    const Position S = c.segment;
    while (r < n && s2 < c.total) {
        const Checkpoint& cp = c.at[std::size_t(r / S)];
        // The peak's window reaches the total, so the grow ends inside this segment.
        if (s2 + 2 * (cp.peak - cp.prefix) >= c.total) break;
        const Position end = piece_end(r / S, S, n);
        s2 += 2 * (prefix_at(c, end, n) - cp.prefix);
        r = end;
    }
    return r;
}

}  // namespace morvilan
