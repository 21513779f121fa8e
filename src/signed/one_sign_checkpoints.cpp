#include "signed/one_sign_checkpoints.h"

#include <algorithm>
#include <array>

#include "core/parallel.h"
#include "linear/fast_class.h"
#include "linear/skip_ahead.h"
#include "signed/signed_checkpoints.h"

namespace morvilan {

namespace {

__extension__ typedef unsigned __int128 u128;

// One segment's sums as the checkpoints keep them, relative to its start.
struct SegmentTotals {
    ExactSum sum;
    Value peak;  // the largest (wrapping) prefix sum within it
};

// kSide segments side by side, each a chain of divisions waiting on the one
// before: together they keep the divider busy. On one thread here, 8 took 2.7
// to 3.2 ns a term, 4 took 3.4 (as the sign pairs' pass, 3.2 to 3.3), and
// the divisor's reciprocal instead of the division 3.3.
constexpr int kSide = 8;

template <int G>
void sum_side_by_side(const Params& params, const PlainState* first, Position terms, SegmentTotals* out) {
    const Params p = params;  // a local copy, in registers
    std::array<Value, G> x, y, prefix, peak;
    std::array<ExactSum, G> sum;
    for (int g = 0; g < G; ++g) {
        x[std::size_t(g)] = first[g].x, y[std::size_t(g)] = first[g].y;
        prefix[std::size_t(g)] = 0, peak[std::size_t(g)] = INT64_MIN, sum[std::size_t(g)] = 0;
    }
    for (Position t = 0; t < terms; ++t)
        for (std::size_t g = 0; g < G; ++g) {
            const Value term = step(p, x[g], y[g]);
            x[g] = y[g], y[g] = term;
            sum[g] += term;
            prefix[g] = wrap_add(prefix[g], term);
            peak[g] = std::max(peak[g], prefix[g]);
        }
    for (int g = 0; g < G; ++g) out[g] = {sum[std::size_t(g)], peak[std::size_t(g)]};
}

// A term from its residue r: the term itself, or r - m for terms not positive.
Value term_of(std::uint64_t r, int sign, std::uint64_t m) { return sign < 0 && r ? Value(r - m) : Value(r); }

}  // namespace

int one_sign_of_terms(const Params& p) {
    if (!dividends_never_wrap(p)) return 0;
    const std::uint64_t m = magnitude(p.D);
    if (m < 2) return 0;
    const u128 moved = (u128(magnitude(p.A)) + magnitude(p.B)) * (m - 1);
    if (u128(magnitude(p.C)) > moved) return p.C > 0 ? 1 : -1;
    // Multipliers that are not negative keep the sign that terms 3 and 4 and
    // C share in every later dividend.
    if (p.A < 0 || p.B < 0) return 0;
    const LeadingTerms lead = leading_terms(p);
    if (p.C >= 0 && lead.t3 >= 0 && lead.t4 >= 0) return 1;
    if (p.C <= 0 && lead.t3 <= 0 && lead.t4 <= 0) return -1;
    return 0;
}

std::optional<OneSignCheckpoints> one_sign_checkpoints(const Params& p, Position segment, int threads) {
    const int sign = one_sign_of_terms(p);
    if (sign == 0 || segment < 8 || p.n < 5) return std::nullopt;
    const std::uint64_t m = magnitude(p.D);
    auto mod = [&](Value v) { return residue(v % Value(m), m); };
    const SkipAhead skip(mod(p.A), mod(p.B), mod(p.C), m);
    const LeadingTerms lead = leading_terms(p);
    const State before5{mod(lead.t3), mod(lead.t4)};

    const Position K = ceil_div(p.n, segment);
    OneSignCheckpoints out;
    Checkpoints& c = out.c;
    c.segment = segment;
    c.at.resize(std::size_t(K));
    std::vector<SegmentTotals> totals(static_cast<std::size_t>(K));
    // Segment 0 as the reference makes it (terms 1 to 4 are not of the kind),
    // with its least and largest exact prefix sums.
    c.at[0].state = {p.a0, p.a1};
    ExactSum firstSum = 0, least = 0, highest = 0;
    Value wrapped = 0, firstPeak = INT64_MIN;
    {
        PlainState s{p.a0, p.a1};
        for (Position pos = 1; pos <= piece_end(0, segment, p.n); ++pos) {
            const Value term = next(p, pos, s.x, s.y);
            firstSum += term, wrapped = wrap_add(wrapped, term);
            firstPeak = std::max(firstPeak, wrapped);
            least = std::min(least, firstSum), highest = std::max(highest, firstSum);
        }
    }
    totals[0] = {firstSum, firstPeak};

    // The full segments from 1 on, in tasks of kSide * 8 at least; the last
    // (which may be shorter) alone.
    const Position lastFull = p.n % segment == 0 ? K : K - 1;  // full segments [1, lastFull)
    const Position full = std::max<Position>(0, lastFull - 1);
    const Position perTask = kSide * std::max<Position>(8, ceil_div(full, Position(threads) * 8 * kSide));
    const SkipAhead::Matrix jump = skip.power(std::uint64_t(segment));
    auto state_at = [&](State r) { return PlainState{term_of(r.x, sign, m), term_of(r.y, sign, m)}; };
    run_tasks(threads, std::size_t(ceil_div(full, perTask)) + 1, [&](std::size_t t) {
        const Position j0 = t == 0 ? std::max<Position>(lastFull, 1) : 1 + Position(t - 1) * perTask;
        const Position j1 = t == 0 ? K : std::min(lastFull, j0 + perTask);
        if (j0 >= j1) return;
        State r = skip.advance(before5, std::uint64_t(j0 * segment + 1 - 5));
        for (Position j = j0; j < j1; ++j) {
            c.at[std::size_t(j)].state = state_at(r);
            r = skip.apply(jump, r);
        }
        Position j = j0;
        for (; j + kSide <= j1; j += kSide) {
            PlainState starts[kSide];
            for (int g = 0; g < kSide; ++g) starts[g] = c.at[std::size_t(j + g)].state;
            sum_side_by_side<kSide>(p, starts, segment, &totals[std::size_t(j)]);
        }
        for (; j < j1; ++j)
            sum_side_by_side<1>(p, &c.at[std::size_t(j)].state, piece_end(j, segment, p.n) - j * segment,
                                &totals[std::size_t(j)]);
    });

    out.exact.assign(std::size_t(K) + 1, 0);
    Value prefix = 0;
    for (Position j = 0; j < K; ++j) {
        Checkpoint& cp = c.at[std::size_t(j)];
        const SegmentTotals& s = totals[std::size_t(j)];
        cp.prefix = prefix;
        cp.peak = wrap_add(prefix, s.peak);
        prefix = wrap_add(prefix, Value(std::uint64_t(s.sum)));
        out.exact[std::size_t(j) + 1] = out.exact[std::size_t(j)] + s.sum;
    }
    c.total = prefix;
    // From term 4 on the prefix sums are monotone: all of them lie within
    // +-2^61 where the first four's and the last do.
    const ExactSum kSmall = ExactSum(1) << 61, last = out.exact[std::size_t(K)];
    c.small = (least > -kSmall && highest < kSmall && last > -kSmall && last < kSmall) || prefix_sums_small(p, m);
    return out;
}

}  // namespace morvilan
