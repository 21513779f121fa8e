/*
 * Runs once through the sequence with wrapping sums, saving the recurrence state and prefix before
 * each segment so that a segment can be regenerated alone.
 */
#include "checkpoints.h"

#include <algorithm>

namespace morvilan {

Checkpoints totals_with_checkpoints(const Params& p, Position segment) {
    Checkpoints c;
    c.segment = segment;
    const Position segments = ceil_div(p.n, segment);
    c.at.resize(std::size_t(segments));
    Value prefix = 0, low = 0, high = 0;
    Value x = p.a0, y = p.a1;
    for (Position j = 0; j < segments; ++j) {
        Checkpoint& cp = c.at[std::size_t(j)];
        cp = {{x, y}, prefix, INT64_MIN};
        Value peak = INT64_MIN;
        const Position first = j * segment + 1, last = piece_end(j, segment, p.n);
        Position i = first;
        // Terms 1 and 2 are the seeds, already in x and y, so stepping starts at term 3.
        for (; i <= std::min<Position>(last, 2); ++i) {
            prefix = wrap_add(prefix, i == 1 ? p.a0 : p.a1);
            peak = std::max(peak, prefix), low = std::min(low, prefix);
        }
        // The chain of divisions sets the pace; the comparisons ride along.
        for (; i <= last; ++i) {
            const Value t = step(p, x, y);
            x = y;
            y = t;
            prefix = wrap_add(prefix, t);
            peak = std::max(peak, prefix);
            low = std::min(low, prefix);
        }
        // The segment's own maximum, negative if all its prefixes are: prefixes 5, 3 | -2, -4 give
        // peaks 5 and -2.
        cp.peak = peak;
        high = std::max(high, peak);
    }
    c.total = prefix;
    const Value bound = Value(1) << 61;
    // Doubled prefixes then stay within 2^62 in magnitude, and differences of two fit in 64 bits.
    c.small = low > -bound && high < bound;
    return c;
}

}  // namespace morvilan
