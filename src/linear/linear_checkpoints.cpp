#include "linear/linear_checkpoints.h"

#include <algorithm>
#include <vector>

#include "linear/fast_class.h"
#include "core/parallel.h"
#include "linear/skip_ahead.h"
#include "linear/term_kernels.h"

namespace morvilan {

namespace {

// Segment j alone, term by term from `s`, the state before its first term
// (positions 1 and 2 give a0 and a1); fills in its checkpoint but for the prefix.
void one_segment(const Params& p, Position segment, Position j, PlainState s, Checkpoint& cp, std::uint64_t& sum) {
    cp.state = s;
    const SegmentSums sums = sum_segment(p, segment, j, s);
    sum = std::uint64_t(sums.sum);
    cp.peak = sums.peak;  // relative to the segment's start until the prefix is known
}

}  // namespace

std::optional<Checkpoints> linear_checkpoints(const Params& p, Position segment, int threads, bool allowAvx2) {
    if (segment < 4 || p.n < 5) return std::nullopt;
    const std::optional<Modulus> mod = linear_step(p, 0);
    if (!mod) return std::nullopt;
    const std::uint64_t m = mod->m;
    const LeadingTerms lead = leading_terms(p);
    if (lead.t3 < 0 || lead.t4 < 0) return std::nullopt;

    const Recurrence rc{std::uint64_t(p.A), std::uint64_t(p.B), std::uint64_t(p.C), m};
    const SkipAhead skip(rc.A, rc.B, rc.C, m);
    const State before5{std::uint64_t(lead.t3), std::uint64_t(lead.t4)};
    const KernelSet kernels = pick_kernels(rc, mod->doubles_exact, allowAvx2 ? KernelWidth::avx512 : KernelWidth::portable);
    auto kernel = kernels.prefix;
    auto state_before = [&](Position pos) {  // pos >= 5
        const State s = skip.advance(before5, std::uint64_t(pos - 5));
        return PlainState{Value(s.x), Value(s.y)};
    };

    const Position K = ceil_div(p.n, segment);
    // Segment 0 (terms 1 to 4 are not of the kind) and a short last segment
    // alone; the full ones between in groups of kSumLanes lanes.
    const Position lastFull = p.n % segment == 0 ? K : K - 1;  // full segments [1, lastFull)
    const Position full = std::max<Position>(0, lastFull - 1);
    const Position perLane = std::max<Position>(1, ceil_div(full, Position(threads) * 8 * kSumLanes));
    const Position perTask = perLane * kSumLanes;
    const Position tasks = ceil_div(full, perTask);
    // Every lane of a task is made, in use or not. Integer lanes side by side
    // are a few times the speed of one chain of divisions, not more: with
    // most of them idle (a short sequence: 11 segments of 64 lanes at
    // n = 3*10^5 took 3.5 times as long as the one chain), the totals pass
    // makes the checkpoints sooner.
    if (kernels.integer && tasks * perTask > 2 * full) return std::nullopt;

    Checkpoints c;
    c.segment = segment;
    c.at.resize(std::size_t(K));
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(K));
    const SkipAhead::Matrix laneJump = skip.power(std::uint64_t(perLane * segment));
    run_tasks(threads, std::size_t(tasks) + 2, [&](std::size_t t) {
        if (t == std::size_t(tasks)) return one_segment(p, segment, 0, {p.a0, p.a1}, c.at[0], sums[0]);
        if (t == std::size_t(tasks) + 1) {
            const Position j = K - 1;
            if (lastFull < K && j > 0)
                one_segment(p, segment, j, state_before(j * segment + 1), c.at[std::size_t(j)], sums[std::size_t(j)]);
            return;
        }
        const Position j0 = 1 + Position(t) * perTask;
        State states[kSumLanes];
        std::uint64_t laneSums[kSumLanes];
        Value peaks[kSumLanes];
        const PlainState first = state_before(j0 * segment + 1);
        states[0] = {std::uint64_t(first.x), std::uint64_t(first.y)};
        for (int i = 1; i < kSumLanes; ++i) states[i] = skip.apply(laneJump, states[i - 1]);
        for (Position k = 0; k < perLane; ++k) {
            for (int i = 0; i < kSumLanes; ++i) {
                const Position j = j0 + i * perLane + k;
                if (j < lastFull) c.at[std::size_t(j)].state = {Value(states[i].x), Value(states[i].y)};
            }
            kernel(rc, states, segment, laneSums, peaks);
            for (int i = 0; i < kSumLanes; ++i) {
                const Position j = j0 + i * perLane + k;
                if (j < lastFull) sums[std::size_t(j)] = laneSums[i], c.at[std::size_t(j)].peak = peaks[i];
            }
        }
    });

    // No prefix sum can leave +-2^61 when |a0| + |a1| + (n-2)*(m-1) stays inside it.
    c.small = prefix_sums_small(p, m);
    Value prefix = 0;
    for (Position j = 0; j < K; ++j) {
        Checkpoint& cp = c.at[std::size_t(j)];
        cp.prefix = prefix;
        cp.peak = wrap_add(prefix, cp.peak);
        prefix = wrap_add(prefix, Value(sums[std::size_t(j)]));
    }
    c.total = prefix;
    return c;
}

}  // namespace morvilan
