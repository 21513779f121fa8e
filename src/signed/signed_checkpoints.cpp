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

// One segment from each starting sign pair: its sum, an upper bound on its
// peak prefix, and the sign pair it ends with.
struct SegmentRuns {
    State residues;  // before the segment's first term
    std::array<Value, 4> sum, peak;
    std::array<std::uint8_t, 4> next;
};

// The runs go side by side; a run whose state meets another's stops there and
// takes the other's remaining sum (its peak bound: the other's whole peak).
void run_segment(const Params& p, Position first, Position last, std::uint64_t m, SegmentRuns& out) {
    struct Run {
        PlainState s;
        Value prefix = 0, peak = INT64_MIN;
        int into = -1;  // the run it met
        Value shift = 0;  // its prefix minus that run's, then
    };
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
    for (Position pos = first; pos <= last; ++pos) {
        for (int k = 0; k < count; ++k) {
            Run& r = runs[std::size_t(k)];
            if (r.into >= 0) continue;
            const Value t = step(p, r.s.x, r.s.y);
            r.s = {r.s.y, t};
            r.prefix = wrap_add(r.prefix, t);
            r.peak = std::max(r.peak, r.prefix);
        }
        for (int k = 1; alive > 1 && k < count; ++k)
            for (int j = 0; j < k && runs[std::size_t(k)].into < 0; ++j)
                if (runs[std::size_t(j)].into < 0 && runs[std::size_t(j)].s.x == runs[std::size_t(k)].s.x &&
                    runs[std::size_t(j)].s.y == runs[std::size_t(k)].s.y)
                    runs[std::size_t(k)].into = j, --alive,
                    runs[std::size_t(k)].shift = wrap_sub(runs[std::size_t(k)].prefix, runs[std::size_t(j)].prefix);
    }
    // A run that met another ends as that one does, shifted by their difference then.
    std::array<Value, 4> sum{}, peak{};
    std::array<int, 4> end{};
    for (int k = 0; k < count; ++k) {  // runs meet only earlier ones
        const Run& r = runs[std::size_t(k)];
        if (r.into < 0) {
            sum[std::size_t(k)] = r.prefix, peak[std::size_t(k)] = r.peak, end[std::size_t(k)] = k;
            continue;
        }
        const std::size_t j = std::size_t(r.into);
        sum[std::size_t(k)] = wrap_add(sum[j], r.shift);
        peak[std::size_t(k)] = std::max(r.peak, wrap_add(peak[j], r.shift));
        end[std::size_t(k)] = end[j];
    }
    for (int pair = 0; pair < 4; ++pair) {
        const std::size_t k = std::size_t(of[std::size_t(pair)]);
        const PlainState e = runs[std::size_t(end[k])].s;
        out.sum[std::size_t(pair)] = sum[k];
        out.peak[std::size_t(pair)] = peak[k];
        out.next[std::size_t(pair)] = std::uint8_t(sign_pair(e.x, e.y));
    }
}

}  // namespace

std::optional<Checkpoints> signed_checkpoints(const Params& p, Position segment, int threads) {
    if (segment < 4 || p.n < 5 || p.D == 0 || p.D == INT64_MIN) return std::nullopt;
    const std::uint64_t m = magnitude(p.D);
    const u128 bound = u128(magnitude(p.A)) * (m - 1) + u128(magnitude(p.B)) * (m - 1) + magnitude(p.C);
    if (bound >= u128(1) << 63) return std::nullopt;

    // Residues step as (A*x + B*y + C) mod m with A, B, C taken modulo m.
    auto mod = [&](Value v) { return residue(v % Value(m), m); };
    const SkipAhead skip(mod(p.A), mod(p.B), mod(p.C), m);
    const LeadingTerms lead = leading_terms(p);
    const State before5{residue(lead.t3, m), residue(lead.t4, m)};

    Checkpoints c;
    c.segment = segment;
    const Position K = ceil_div(p.n, segment);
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
    Value x = p.a0, y = p.a1, prefix = 0, peak = INT64_MIN;
    for (Position pos = 1; pos <= piece_end(0, segment, p.n); ++pos) {
        prefix = wrap_add(prefix, next(p, pos, x, y));
        peak = std::max(peak, prefix);
    }
    c.at[0] = {{p.a0, p.a1}, 0, peak};
    int pair = sign_pair(x, y);
    for (Position j = 1; j < K; ++j) {
        const SegmentRuns& s = runs[std::size_t(j)];
        c.at[std::size_t(j)] = {with_signs(s.residues, pair, m), prefix, wrap_add(prefix, s.peak[std::size_t(pair)])};
        prefix = wrap_add(prefix, s.sum[std::size_t(pair)]);
        pair = s.next[std::size_t(pair)];
    }
    c.total = prefix;
    c.small = u128(magnitude(p.a0)) + magnitude(p.a1) + u128(std::uint64_t(p.n - 2)) * (m - 1) < u128(1) << 61;
    return c;
}

}  // namespace morvilan
