#include "signed/signed_checkpoints.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/parallel.h"
#include "linear/fast_class.h"
#include "linear/skip_ahead.h"
#include "signed/apart_runs.h"

namespace morvilan {

std::uint64_t residue(Value v, std::uint64_t m) { return v < 0 ? std::uint64_t(v) + m : std::uint64_t(v); }

namespace {

__extension__ typedef unsigned __int128 u128;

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

// Steps from..to - 1 of a segment's `count` runs, `alive` of them not yet
// met; returns how many are left.
int run_runs(const Params& p, std::array<Run, 4>& runs, int count, int alive, Position from, Position to) {
    // The constants in locals: a store to a run might be to p, and every run
    // would load them again after it.
    const Params constants = p;
    for (Position t = from; t < to; ++t) {
        for (int k = 0; k < count; ++k) {
            Run& r = runs[std::size_t(k)];
            if (r.into >= 0) continue;
            const Value term = step(constants, r.s.x, r.s.y);
            r.s = {r.s.y, term};
            r.prefix = wrap_add(r.prefix, term);
            r.peak = std::max(r.peak, r.prefix);
            r.trough = std::min(r.trough, r.prefix);
            // Unlikely: the late steps' branch in line, without it the pass was 5% slower.
            if (t < kEarly) [[unlikely]] r.early[std::size_t(t)] = r.prefix;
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
    return alive;
}

// One segment's runs, a term at a time: one from each sign pair it may
// start with, until runs meet.
class SignPairRuns {
public:
    void begin(const Params& p, std::uint64_t m, const State& residues) {
        p_ = &p;
        count_ = 0;
        for (int pair = 0; pair < 4; ++pair) {
            const PlainState s = with_signs(residues, pair, m);
            of_[std::size_t(pair)] = count_;
            for (int k = 0; k < count_; ++k)
                if (runs_[std::size_t(k)].s.x == s.x && runs_[std::size_t(k)].s.y == s.y) of_[std::size_t(pair)] = k;
            if (of_[std::size_t(pair)] == count_) runs_[std::size_t(count_)] = Run{}, runs_[std::size_t(count_++)].s = s;
        }
        alive_ = count_;
    }
    bool merged() const { return alive_ == 1; }
    // The one run left once all have met.
    Run& survivor() {
        int k = 0;
        while (runs_[std::size_t(k)].into >= 0) ++k;
        return runs_[std::size_t(k)];
    }

    // Steps from..to - 1.
    void run(Position from, Position to) { alive_ = run_runs(*p_, runs_, count_, alive_, from, to); }

    // Steps from..to - 1 of `count` (2 to 4) segments whose runs have not all
    // met, side by side, as lanes that share each term's division (see ApartRuns).
    static void apart(SignPairRuns* const* segments, int count, std::uint64_t m, Position from, Position to);

    // After `steps` steps: each starting pair's sum, bounds and end.
    void end(Position steps, SegmentRuns& out) const;

private:
    const Params* p_ = nullptr;
    std::array<Run, 4> runs_;
    std::array<int, 4> of_{};  // the run each sign pair starts as
    int count_ = 0, alive_ = 0;
};

void SignPairRuns::end(Position steps, SegmentRuns& out) const {
    const std::array<Run, 4>& runs = runs_;
    constexpr Value kTame = Value(1) << 60;
    auto tame = [&](const Run& r) { return r.trough >= -kTame && r.trough <= r.peak && r.peak <= kTame; };
    for (int pair = 0; pair < 4; ++pair) {
        const int k0 = of_[std::size_t(pair)];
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
        out.merged = alive_ == 1;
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

void SignPairRuns::apart(SignPairRuns* const* segments, int count, std::uint64_t m, Position from, Position to) {
    const Params& p = *segments[0]->p_;
    const ApartConstants constants{std::uint64_t(p.A), std::uint64_t(p.B), std::uint64_t(p.C), m};
    auto sign = [](Value v) { return std::uint64_t(0) - std::uint64_t(v < 0); };
    std::array<ApartRuns, 4> lanes{};
    for (int g = 0; g < count; ++g) {
        SignPairRuns& s = *segments[g];
        ApartRuns& l = lanes[std::size_t(g)];
        const Run& any = s.survivor();
        l.x = residue(any.s.x, m), l.y = residue(any.s.y, m), l.alive = 0;
        for (int k = 0; k < 4; ++k) {
            const Run& r = s.runs_[std::size_t(k)];
            l.prefix[k] = r.prefix, l.trough[k] = r.trough, l.latePeak[k] = r.latePeak;
            l.sx[k] = sign(r.s.x), l.sy[k] = sign(r.s.y);
            if (k < s.count_ && r.into < 0) l.alive |= 1u << k;
        }
    }
    for (Position t = from; t < to;) {
        t = apart_steps(constants, lanes.data(), count, t, to);
        // Runs that met after step t - 1, as run_runs takes them.
        for (int g = 0; g < count; ++g) {
            SignPairRuns& s = *segments[g];
            ApartRuns& l = lanes[std::size_t(g)];
            for (int k = 1; k < s.count_; ++k)
                for (int j = 0; j < k && (l.alive >> k & 1u); ++j) {
                    if (!(l.alive >> j & 1u) || l.sx[j] != l.sx[k] || l.sy[j] != l.sy[k]) continue;
                    Run& b = s.runs_[std::size_t(k)];
                    b.into = j, b.met = t - 1, b.shift = wrap_sub(l.prefix[k], l.prefix[j]);
                    l.alive &= ~(1u << k);
                    --s.alive_;
                }
        }
    }
    for (int g = 0; g < count; ++g) {
        SignPairRuns& s = *segments[g];
        const ApartRuns& l = lanes[std::size_t(g)];
        for (int k = 0; k < s.count_; ++k) {
            Run& r = s.runs_[std::size_t(k)];
            r.prefix = l.prefix[k], r.trough = l.trough[k], r.latePeak = l.latePeak[k];
            r.peak = std::max(r.peak, r.latePeak);
            // The last two terms of a run of its own, from their residues and signs.
            if (r.into < 0) r.s = {Value(l.x - (m & l.sx[k])), Value(l.y - (m & l.sy[k]))};
        }
    }
}

// The lone runs of G segments whose runs have all met, side by side from
// step `from` to `steps`: one segment's run is one chain of divisions, each
// waiting on the one before, and G of them keep the divider busy.
template <int G>
void run_alone(const Params& p, Run* const* runs, Position from, Position steps) {
    // Locals, not the runs' fields, which the loop would store and load every step.
    std::array<Value, G> x, y, prefix, peak, trough;
    for (int g = 0; g < G; ++g) {
        const Run& r = *runs[g];
        x[std::size_t(g)] = r.s.x, y[std::size_t(g)] = r.s.y, prefix[std::size_t(g)] = r.prefix;
        peak[std::size_t(g)] = r.latePeak, trough[std::size_t(g)] = r.trough;
    }
    for (Position t = from; t < steps; ++t)
        for (std::size_t g = 0; g < G; ++g) {
            const Value term = step(p, x[g], y[g]);
            x[g] = y[g], y[g] = term;
            prefix[g] = wrap_add(prefix[g], term);
            peak[g] = std::max(peak[g], prefix[g]);
            trough[g] = std::min(trough[g], prefix[g]);
        }
    for (int g = 0; g < G; ++g) {
        Run& r = *runs[g];
        r.s = {x[std::size_t(g)], y[std::size_t(g)]}, r.prefix = prefix[std::size_t(g)];
        r.latePeak = peak[std::size_t(g)], r.peak = std::max(r.peak, r.latePeak), r.trough = trough[std::size_t(g)];
    }
}

// Up to kWindow segments of `steps` terms each, whose residues before their
// first terms are in out[g].residues: each by its runs for the first kEarly
// terms; then those whose runs have all met side by side as lone chains, and
// the others side by side as lanes, a few at a time.
constexpr int kWindow = 8;
void run_segments(const Params& p, std::uint64_t m, Position steps, int count, SegmentRuns* out) {
    std::array<SignPairRuns, kWindow> segments;
    std::array<Run*, kWindow> alone{};
    std::array<SignPairRuns*, kWindow> apart{};
    int lone = 0, others = 0;
    const Position early = std::min(steps, kEarly);
    for (int g = 0; g < count; ++g) {
        SignPairRuns& s = segments[std::size_t(g)];
        s.begin(p, m, out[g].residues);
        s.run(0, early);
        if (s.merged()) alone[std::size_t(lone++)] = &s.survivor();
        else apart[std::size_t(others++)] = &s;
    }
    for (int g = 0; g < others;) {
        // One segment apart is as fast on its own: its runs' divisions overlap.
        const int side = std::min(others - g, 4);
        if (side >= 2) SignPairRuns::apart(apart.data() + g, side, m, early, steps);
        else apart[std::size_t(g)]->run(early, steps);
        g += side;
    }
    int g = 0;
    for (; g + 4 <= lone; g += 4) run_alone<4>(p, alone.data() + g, early, steps);
    for (; g + 2 <= lone; g += 2) run_alone<2>(p, alone.data() + g, early, steps);
    if (g < lone) run_alone<1>(p, alone.data() + g, early, steps);
    for (int k = 0; k < count; ++k) segments[std::size_t(k)].end(steps, out[k]);
}

void run_segment(const Params& p, Position first, Position last, std::uint64_t m, SegmentRuns& out) {
    run_segments(p, m, last - first + 1, 1, &out);
}

// Runs that never meet go as lanes, four runs a term for one division, about
// one chain's pace a thread. On fewer than eight CPUs and short sequences the
// whole process was still sooner with one chain where most segments' runs
// stay apart (on two CPUs at n = 10^7, 0.73 to 0.91 times as fast on seven of
// sixteen random inputs, 1.2 times on two), though the pass alone was faster
// on two threads: a CPU left idle until then ran its first tens of
// milliseconds slowly (with both kept busy beforehand, those inputs ran
// faster). That is a cost once a run: at n = 6*10^7 the lanes were 0.98 to
// 1.36 times as fast on six of them, at 10^8 0.96 to 1.5. So below
// kApartFrom terms a few segments are tried first, kEarly terms each, and
// most of their runs must have met. From eight CPUs on, or from kApartFrom
// terms, the runs are taken whether they meet or not.
constexpr Position kApartFrom = Position(1) << 26;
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
    if (sample && threads < 8 && p.n < kApartFrom && !sign_pairs_meet(p, skip, before5, segment, K, m))
        return std::nullopt;
    Checkpoints c;
    c.segment = segment;
    c.at.resize(std::size_t(K));
    std::vector<SegmentRuns> runs(static_cast<std::size_t>(K));
    // Tasks of whole windows of segments, which go side by side (see run_segments).
    const Position perTask = kWindow * std::max<Position>(1, ceil_div(K - 1, Position(threads) * 8 * kWindow));
    run_tasks(threads, std::size_t(ceil_div(K - 1, perTask)), [&](std::size_t t) {
        const Position j0 = 1 + Position(t) * perTask, j1 = std::min(K, j0 + perTask);
        State r = skip.advance(before5, std::uint64_t(j0 * segment + 1 - 5));
        const SkipAhead::Matrix jump = skip.power(std::uint64_t(segment));
        for (Position j = j0; j < j1; ++j) {
            runs[std::size_t(j)].residues = r;
            r = skip.apply(jump, r);
        }
        // Whole segments a window at a time; the last, which may be longer, on its own.
        for (Position j = j0; j < j1;) {
            Position count = 0;
            while (count < kWindow && j + count < j1 && piece_end(j + count, segment, p.n) == (j + count + 1) * segment)
                ++count;
            if (count == 0) {
                run_segment(p, j * segment + 1, piece_end(j, segment, p.n), m, runs[std::size_t(j)]);
                ++j;
                continue;
            }
            run_segments(p, m, segment, int(count), &runs[std::size_t(j)]);
            j += count;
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
