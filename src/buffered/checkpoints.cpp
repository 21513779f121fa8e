/*
 * Builds the checkpoints in one sequential pass, then answers queries by replaying terms from
 * them. The state and window-sum lookups all go through state_and_sum_before, so they need a
 * finished Checkpoints made from the same Params. Running sums wrap modulo 2^64, which keeps the
 * difference of two prefixes right modulo 2^64 even after a wrap.
 */
#include "buffered/checkpoints.h"

#include <algorithm>

#include "buffered/term_chain.h"

namespace morvilan {

namespace {

template <class Terms>
Checkpoints totals_pass(const Params& p, Position segment, Terms& terms) {
    Checkpoints c;
    c.segment = segment;
    const Position segments = ceil_div(p.n, segment);
    c.at.resize(std::size_t(segments));
    // Starting low and high at 0 counts the empty prefix in the range check too.
    Value prefix = 0, low = 0, high = 0;
    // The chain of divisions sets the pace, and the comparisons ride along.
    for (Position j = 0; j < segments; ++j) {
        Checkpoint& cp = c.at[std::size_t(j)];
        // Saved before the segment's first term is drawn; the peak is a placeholder until the
        // inner loop ends.
        cp = {terms.state(), prefix, INT64_MIN};
        Value peak = INT64_MIN;
        const Position last = piece_end(j, segment, p.n);
        for (Position i = j * segment + 1; i <= last; ++i) {
            // Terms 1 and 2 are not made by the step; the state stays.
            const Value t = i <= 2 ? (i == 1 ? p.a0 : p.a1) : terms.next();
            prefix = wrap_add(prefix, t);
            peak = std::max(peak, prefix);
            low = std::min(low, prefix);
        }
        cp.peak = peak;
        high = std::max(high, peak);
    }
    c.total = prefix;
    const Value bound = Value(1) << 61;
    c.small = low > -bound && high < bound;
    return c;
}

}  // namespace

Checkpoints totals_with_checkpoints(const Params& p, Position segment) {
    const Divider divider(p.D);
    return with_term_chain(p, divider, {p.a0, p.a1}, [&](auto& terms) { return totals_pass(p, segment, terms); });
}

PlainState state_before(const Params& p, const Checkpoints& c, Position pos) {
    return state_and_sum_before(p, c, pos).state;
}

StateAndSum state_and_sum_before(const Params& p, const Checkpoints& c, Position pos) {
    // The clamp serves pos = n + 1: with n = 8 and segments of 4, 8 / 4 = 2 is past the end, so
    // segment 1 is replayed whole.
    const Position j = std::min<Position>((pos - 1) / c.segment, Position(c.at.size()) - 1);
    PlainState s = c.at[std::size_t(j)].state;
    Value sum = c.at[std::size_t(j)].prefix;
    for (Position i = j * c.segment + 1; i < pos; ++i) sum = wrap_add(sum, next(p, i, s.x, s.y));
    return {s, sum};
}

std::uint64_t twice_window_sum(const StateAndSum& beforeL, const StateAndSum& beforeNextR) {
    return 2 * (std::uint64_t(beforeNextR.sum) - std::uint64_t(beforeL.sum));
}

std::uint64_t twice_window_sum(const Params& p, const Checkpoints& c, Position l, Position r) {
    return twice_window_sum(state_and_sum_before(p, c, l), state_and_sum_before(p, c, r + 1));
}

SegmentSums sum_segment(const Params& p, Position segment, Position j, PlainState& s) {
    // Terms -3, 5, -4 give prefixes -3, 2, -2, hence sum -2, peak 2, least -3.
    Value prefix = 0, peak = INT64_MIN, least = INT64_MAX;
    const Position last = piece_end(j, segment, p.n);
    for (Position pos = j * segment + 1; pos <= last; ++pos) {
        prefix = wrap_add(prefix, next(p, pos, s.x, s.y));
        peak = std::max(peak, prefix), least = std::min(least, prefix);
    }
    return {prefix, peak, least};
}

bool prefix_sums_small(const Params& p, std::uint64_t m) {
    __extension__ typedef unsigned __int128 u128;
    // 128 bits, because the product can exceed 64.
    return u128(magnitude(p.a0)) + magnitude(p.a1) + u128(std::uint64_t(p.n - 2)) * (m - 1) < u128(1) << 61;
}

}  // namespace morvilan
