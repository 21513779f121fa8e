#include "signed/signed_checkpoints.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/parallel.h"
#include "linear/fast_class.h"
#include "linear/skip_ahead.h"

namespace morvilan {

namespace {

__extension__ typedef unsigned __int128 u128;

std::uint64_t residue(Value v, std::uint64_t m) {  // |v| < m
    return v < 0 ? std::uint64_t(v) + m : std::uint64_t(v);
}

// The four sign pairs a state may have: bit 1 for the older term, bit 0 for
// the newer one, set where the term is negative. A residue of 0 has only +.
int sign_pair(Value x, Value y) { return (x < 0 ? 2 : 0) | (y < 0 ? 1 : 0); }

PlainState with_signs(State r, int pair, std::uint64_t m) {
    const Value x = (pair & 2) && r.x ? Value(r.x) - Value(m) : Value(r.x);
    const Value y = (pair & 1) && r.y ? Value(r.y) - Value(m) : Value(r.y);
    return {x, y};
}

// One segment from each starting sign pair: its sum, its peak prefix (exact,
// or where runs met late only a bound above it), and the sign pair it ends with.
struct SegmentRuns {
    State residues;  // before the segment's first term
    std::array<Value, 4> sum, peak;
    std::array<Value, 4> trough;  // a bound below every prefix sum of the segment from each pair
    std::array<bool, 4> tame;  // the sums of every run each pair goes on as within +-2^60: no bound of them wraps
    std::array<std::uint8_t, 4> next;
    std::array<bool, 4> exact;
    bool merged;  // all runs ended as one
};

// The runs go side by side; a run whose state meets another's stops there and
// takes the other's remaining sum. Runs mostly meet within a few terms: each
// run's first kEarly prefix sums are kept, so that a run that met another
// early has its exact peak from the other's prefix sums after that.
constexpr Position kEarly = 64;

struct Run {
    PlainState s;
    Value prefix = 0, peak = INT64_MIN, latePeak = INT64_MIN;  // latePeak: from step kEarly on
    Value trough = INT64_MAX;
    int into = -1;    // the run it met
    Position met = 0;  // the step after which it met
    Value shift = 0;  // its prefix minus that run's, then
    std::array<Value, kEarly> early{};
};

// INT64_MIN stands for no prefix sum at all, which no shift moves.
Value shifted(Value peak, Value shift) { return peak == INT64_MIN ? peak : wrap_add(peak, shift); }

// A bound above every prefix sum of run j and of the runs it goes on as.
Value peak_bound(const std::array<Run, 4>& runs, int j) {
    const Run& r = runs[std::size_t(j)];
    return r.into < 0 ? r.peak : std::max(r.peak, shifted(peak_bound(runs, r.into), r.shift));
}

// A bound below every prefix sum of run j and of the runs it goes on as
// (INT64_MAX for none, which no shift moves).
Value trough_bound(const std::array<Run, 4>& runs, int j) {
    const Run& r = runs[std::size_t(j)];
    if (r.into < 0) return r.trough;
    const Value rest = trough_bound(runs, r.into);
    return std::min(r.trough, rest == INT64_MAX ? rest : wrap_add(rest, r.shift));
}

// The largest prefix sum of run j after step q (q < kEarly), and whether it is exact.
std::pair<Value, bool> peak_after(const std::array<Run, 4>& runs, int j, Position q, Position steps) {
    const Run& r = runs[std::size_t(j)];
    const Position until = r.into >= 0 ? r.met : steps - 1;  // its own steps
    Value best = INT64_MIN;
    for (Position t = q + 1; t <= std::min(until, kEarly - 1); ++t) best = std::max(best, r.early[std::size_t(t)]);
    if (r.into < 0) return {std::max(best, r.latePeak), true};
    if (r.met >= kEarly) return {std::max(best, peak_bound(runs, j)), false};
    const auto [rest, exact] = peak_after(runs, r.into, r.met, steps);
    return {std::max(best, shifted(rest, r.shift)), exact};
}

void run_segment(const Params& p, Position first, Position last, std::uint64_t m, SegmentRuns& out) {
    std::array<Run, 4> runs;
    std::array<int, 4> of{};  // the run each sign pair starts as
    int count = 0;
    for (int pair = 0; pair < 4; ++pair) {
        const PlainState s = with_signs(out.residues, pair, m);
        of[std::size_t(pair)] = count;
        for (int k = 0; k < count; ++k)
            if (runs[std::size_t(k)].s.x == s.x && runs[std::size_t(k)].s.y == s.y) of[std::size_t(pair)] = k;
        if (of[std::size_t(pair)] == count) runs[std::size_t(count++)].s = s;
    }
    int alive = count;
    const Position steps = last - first + 1;
    for (Position t = 0; t < steps; ++t) {
        for (int k = 0; k < count; ++k) {
            Run& r = runs[std::size_t(k)];
            if (r.into >= 0) continue;
            const Value term = step(p, r.s.x, r.s.y);
            r.s = {r.s.y, term};
            r.prefix = wrap_add(r.prefix, term);
            r.peak = std::max(r.peak, r.prefix);
            r.trough = std::min(r.trough, r.prefix);
            if (t < kEarly) r.early[std::size_t(t)] = r.prefix;
            else r.latePeak = std::max(r.latePeak, r.prefix);
        }
        for (int k = 1; alive > 1 && k < count; ++k)
            for (int j = 0; j < k && runs[std::size_t(k)].into < 0; ++j) {
                Run &a = runs[std::size_t(j)], &b = runs[std::size_t(k)];
                if (a.into >= 0 || a.s.x != b.s.x || a.s.y != b.s.y) continue;
                b.into = j, b.met = t, b.shift = wrap_sub(b.prefix, a.prefix);
                --alive;
            }
    }
    constexpr Value kTame = Value(1) << 60;
    auto tame = [&](const Run& r) { return r.trough >= -kTame && r.trough <= r.peak && r.peak <= kTame; };
    for (int pair = 0; pair < 4; ++pair) {
        const int k0 = of[std::size_t(pair)];
        bool chainTame = true;
        for (int k = k0;; k = runs[std::size_t(k)].into) {
            chainTame = chainTame && tame(runs[std::size_t(k)]);
            if (runs[std::size_t(k)].into < 0) break;
        }
        out.tame[std::size_t(pair)] = chainTame;
        const Run& r = runs[std::size_t(k0)];
        Value shift = 0;  // a run that met another ends as that one does, shifted by their difference then
        int k = k0;
        for (; runs[std::size_t(k)].into >= 0; k = runs[std::size_t(k)].into) shift = wrap_add(shift, runs[std::size_t(k)].shift);
        out.sum[std::size_t(pair)] = wrap_add(runs[std::size_t(k)].prefix, shift);
        out.next[std::size_t(pair)] = std::uint8_t(sign_pair(runs[std::size_t(k)].s.x, runs[std::size_t(k)].s.y));
        out.merged = alive == 1;
        out.trough[std::size_t(pair)] = trough_bound(runs, k0);
        if (r.into < 0) {
            out.peak[std::size_t(pair)] = r.peak, out.exact[std::size_t(pair)] = true;
        } else if (r.met < kEarly) {
            const auto [rest, exact] = peak_after(runs, r.into, r.met, steps);
            out.peak[std::size_t(pair)] = std::max(r.peak, shifted(rest, r.shift));
            out.exact[std::size_t(pair)] = exact;
        } else {  // met late: the other's whole peak, shifted, bounds it
            out.peak[std::size_t(pair)] = peak_bound(runs, k0), out.exact[std::size_t(pair)] = false;
        }
    }
}

// Runs that never meet make a segment cost up to four times the reference's
// pass, which no second core makes up for: a few segments are tried first,
// kEarly terms each, and most of their runs must have met. From eight CPUs
// on, even four runs a term go at twice the pace of one chain, and the runs
// are taken whether they meet or not.
bool sign_pairs_meet(const Params& p, const SkipAhead& skip, State before5, Position segment, Position K,
                     std::uint64_t m) {
    constexpr Position kSamples = 8;
    int apart = 0;
    for (Position i = 0; i < kSamples && K > 1; ++i) {
        const Position j = 1 + (K - 1) * i / kSamples, first = j * segment + 1;
        SegmentRuns out;
        out.residues = skip.advance(before5, std::uint64_t(first - 5));
        run_segment(p, first, std::min(piece_end(j, segment, p.n), first + kEarly - 1), m, out);
        apart += !out.merged;
    }
    return apart <= 1;
}

}  // namespace

bool dividends_never_wrap(const Params& p) {
    if (p.D == 0 || p.D == INT64_MIN) return false;
    const std::uint64_t m = magnitude(p.D);
    const u128 bound = u128(magnitude(p.A)) * (m - 1) + u128(magnitude(p.B)) * (m - 1) + magnitude(p.C);
    return bound < u128(1) << 63;
}

std::optional<Checkpoints> signed_checkpoints(const Params& p, Position segment, int threads, bool sample) {
    if (segment < 4 || p.n < 5 || !dividends_never_wrap(p)) return std::nullopt;
    const std::uint64_t m = magnitude(p.D);

    // Residues step as (A*x + B*y + C) mod m with A, B, C taken modulo m.
    auto mod = [&](Value v) { return residue(v % Value(m), m); };
    const SkipAhead skip(mod(p.A), mod(p.B), mod(p.C), m);
    const LeadingTerms lead = leading_terms(p);
    const State before5{residue(lead.t3, m), residue(lead.t4, m)};

    const Position K = ceil_div(p.n, segment);
    if (sample && threads < 8 && !sign_pairs_meet(p, skip, before5, segment, K, m)) return std::nullopt;
    Checkpoints c;
    c.segment = segment;
    c.at.resize(std::size_t(K));
    std::vector<SegmentRuns> runs(static_cast<std::size_t>(K));
    const Position perTask = std::max<Position>(1, ceil_div(K - 1, Position(threads) * 8));
    run_tasks(threads, std::size_t(ceil_div(K - 1, perTask)), [&](std::size_t t) {
        const Position j0 = 1 + Position(t) * perTask, j1 = std::min(K, j0 + perTask);
        State r = skip.advance(before5, std::uint64_t(j0 * segment + 1 - 5));
        const SkipAhead::Matrix jump = skip.power(std::uint64_t(segment));
        for (Position j = j0; j < j1; ++j) {
            SegmentRuns& out = runs[std::size_t(j)];
            out.residues = r;
            run_segment(p, j * segment + 1, piece_end(j, segment, p.n), m, out);
            r = skip.apply(jump, r);
        }
    });

    // Segment 0 as the reference makes it (terms 1 to 4 are not of the kind),
    // then each segment from the sign pair the one before ends with.
    PlainState s0{p.a0, p.a1};
    const SegmentSums first = sum_segment(p, segment, 0, s0);
    c.at[0] = {{p.a0, p.a1}, 0, first.peak};
    c.roughPeaks.assign(std::size_t(K), false);
    Value prefix = first.sum;
    int pair = sign_pair(s0.x, s0.y);
    // Whether every prefix sum is within +-2^61, from the bounds of the
    // segments' runs: where each run's sums stay within +-2^60 of its
    // segment's start none of them wraps, and a bound that the sums stay
    // within shows it; else the bound from the input alone decides.
    constexpr Value kSmall = Value(1) << 61;
    bool small = first.least > -kSmall && first.peak < kSmall;
    for (Position j = 1; j < K; ++j) {
        const SegmentRuns& s = runs[std::size_t(j)];
        const std::size_t at = std::size_t(pair);
        small = small && s.tame[at] && prefix > -kSmall && prefix < kSmall && prefix + s.trough[at] > -kSmall &&
                prefix + s.peak[at] < kSmall;
        c.at[std::size_t(j)] = {with_signs(s.residues, pair, m), prefix, wrap_add(prefix, s.peak[at])};
        c.roughPeaks[std::size_t(j)] = !s.exact[at];
        prefix = wrap_add(prefix, s.sum[at]);
        pair = s.next[at];
    }
    c.total = prefix;
    c.small = small || prefix_sums_small(p, m);
    return c;
}

}  // namespace morvilan
