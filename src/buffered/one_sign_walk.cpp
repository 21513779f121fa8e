#include "buffered/one_sign_walk.h"

#include <algorithm>
#include <vector>

#include "buffered/exact_chunks.h"
#include "buffered/stepped_walk.h"
#include "buffered/tail_search.h"
#include "core/parallel.h"
#include "core/plain_search.h"

namespace morvilan {

namespace {

using Wide = ExactSum;
__extension__ typedef unsigned __int128 UWide;

constexpr Wide kHalf = Wide(1) << 63;  // 2^63: the top of the band of exact sums that do not wrap

// Exact prefix sums: the sum of terms 1..k in 128 bits, for any k, from each
// segment's exact start and the terms made from its checkpoint.
class ExactPrefix {
public:
    ExactPrefix(const Params& p, const OneSignCheckpoints& c, int sign)
        : p_(p), c_(c.c), sign_(sign), start_(c.exact) {}

    Wide at(Position k) const { return from_checkpoint(k, nullptr); }
    Position n() const { return p_.n; }
    // The first k in [from, n], from >= 4, whose doubled prefix sum passes
    // `level` (below it for terms not positive, at least it for terms not
    // negative); n + 1 if none. The prefix sums are monotone from 4 on.
    Position first_passing(Position from, Wide level) const;

private:
    bool passes(Wide prefix, Wide level) const { return sign_ < 0 ? 2 * prefix < level : 2 * prefix >= level; }
    Position end_of(Position j) const { return std::min((j + 1) * c_.segment, p_.n); }  // segment j's last position
    // The prefix sum through k; `state` (if given) then stands before term k + 1.
    Wide from_checkpoint(Position k, PlainState* state) const;

    const Params& p_;
    const Checkpoints& c_;
    int sign_;
    const std::vector<Wide>& start_;  // start_[j]: the sum of the terms before segment j; start_[K]: of all
};

Wide ExactPrefix::from_checkpoint(Position k, PlainState* state) const {
    const Position j = std::min<Position>(k / c_.segment, Position(c_.at.size()) - 1);
    PlainState s = c_.at[std::size_t(j)].state;
    Wide sum = start_[std::size_t(j)];
    for (Position pos = j * c_.segment + 1; pos <= k; ++pos) sum += next(p_, pos, s.x, s.y);
    if (state) *state = s;
    return sum;
}

Position ExactPrefix::first_passing(Position from, Wide level) const {
    PlainState s{};
    const Wide atFrom = from_checkpoint(from, &s);
    if (passes(atFrom, level)) return from;
    const std::size_t K = c_.at.size();
    if (!passes(start_[K], level)) return p_.n + 1;
    // The first segment end past `from` that passes, then the position in that segment.
    std::size_t lo = std::size_t(from / c_.segment) + 1, hi = K;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (passes(start_[mid], level)) hi = mid;
        else lo = mid + 1;
    }
    const Position j = Position(lo) - 1;
    Position pos = j * c_.segment;
    Wide sum = start_[std::size_t(j)];
    if (pos < from) pos = from, sum = atFrom;
    else s = c_.at[std::size_t(j)].state;
    while (pos < end_of(j)) {
        ++pos;
        sum += next(p_, pos, s.x, s.y);
        if (passes(sum, level)) return pos;
    }
    return end_of(j);  // not reached: segment j's end passes
}

// A walk state whose window reaches the total, r < n, and whose next moves add
// and drop terms of one sign only (l >= 5, r >= 4): `toEdge` is the exact
// distance from its doubled sum to its band's top (terms not positive) or
// bottom (not negative).
struct Anchor {
    WalkState at;
    Wide toEdge;
};

Wide to_edge(int sign, Value total, WalkState s) {
    return sign < 0 ? kHalf - Wide(Value(s.s2)) : Wide(total) - Wide(Value(s.s2));
}

// Where the grow of left edge l from right edge r ends (n where no window
// reaches the total). Terms up to the fourth may be of any sign and are taken
// one at a time; from the fifth on the exact doubled sum moves one way, by
// less than a band's width a step: with terms not positive it falls until it
// wraps into the band below, first below the level at which its 64 bits
// wrap; with terms not negative it rises into the band above.
Position grown_right_edge(const ExactPrefix& prefix, int sign, Value total, Position l, Position r) {
    const Wide left = prefix.at(l - 1);
    auto doubled = [&](Position k) { return Value(std::uint64_t(2 * (prefix.at(k) - left))); };
    while (r < prefix.n() && doubled(r) < total) {
        if (r >= 4) {
            const Wide wrapped = doubled(r), atR = 2 * prefix.at(r);
            const Wide level = sign < 0 ? atR - wrapped - kHalf : atR + (Wide(total) - wrapped);
            return std::min(prefix.first_passing(r + 1, level), prefix.n());
        }
        ++r;
    }
    return r;
}

// The left edges the reference's steps take before the walk is anchored. A
// right edge below 4 whose window reaches the total waits while the left edge
// runs, which under a total that is not positive may last millions of left
// edges: that run's end is found from the prefix sums too.
constexpr int kLongestPrologue = 1024;

struct Prologue {
    std::optional<Anchor> anchor;
    std::optional<Answer> answer;  // where the walk ended on its way
};

Prologue walk_into_band(const Params& p, const Checkpoints& c, const ExactPrefix& prefix, int sign, WalkState from,
                        int threads, Position& bestLen, Position& bestL) {
    std::optional<SteppedWalk> steps;
    steps.emplace(p, c, from, bestLen, bestL);
    for (int moves = 0; moves < kLongestPrologue; ++moves) {
        const WalkState s = steps->state();
        bestLen = steps->best_length(), bestL = steps->best_left();
        if (steps->done()) return {std::nullopt, answer_at_end(p, c, s.l, s.r, bestLen, bestL, threads)};
        const bool inBand = Value(s.s2) >= c.total;
        if (s.l >= 5 && inBand && s.r >= 4) return {Anchor{s, to_edge(sign, c.total, s)}, std::nullopt};
        if (!inBand && s.r < p.n) {
            // The right edge's run, which may pass millions of terms (a total
            // made by the first terms alone, which the others' windows never
            // reach): from term 5 on the doubled sum moves one way, by less
            // than a band's width a step, so the run ends where the exact sum
            // first passes into the next band, and the prefix sums place it.
            const Position r = grown_right_edge(prefix, sign, c.total, s.l, s.r);
            const Value sum = Value(std::uint64_t(prefix.at(r) - prefix.at(s.l - 1)));
            steps.emplace(p, c, WalkState{s.l, r, std::uint64_t(wrap_add(sum, sum))}, bestLen, bestL);
        }
        if (s.l < 5 || !inBand) {
            steps->run_through(s.l);
            const WalkState t = steps->state();
            if (s.l < 5 || t.l != s.l + 1 || t.r < 4 || steps->done()) continue;
            // Where the walk's state between left edges is seldom in a band
            // (each left edge's step takes the sum past its edge, and the
            // right edge brings it back), the state after left edge s.l's
            // grow is: its doubled sum with term s.l still in the window.
            const Value term = Value(std::uint64_t(prefix.at(s.l) - prefix.at(s.l - 1)));
            const WalkState grown{s.l, t.r, t.s2 + 2 * std::uint64_t(term)};
            return {Anchor{grown, to_edge(sign, c.total, grown)}, std::nullopt};
        }
        // The left edge runs alone from s.l until the window leaves the band:
        // at the first l' whose doubled sum from l' - 1 has passed the edge.
        const Wide level = 2 * prefix.at(s.l - 1) - to_edge(sign, c.total, s) + 1;
        const Position k = prefix.first_passing(s.l, level);
        const Position lastInRun = std::min(k, p.n);  // left edge k + 1 leaves it
        if (s.r - lastInRun < bestLen) bestLen = s.r - lastInRun, bestL = lastInRun;
        if (lastInRun == p.n) return {std::nullopt, Answer{bestL, bestL + bestLen}};
        const Value sum = Value(std::uint64_t(prefix.at(s.r) - prefix.at(k)));
        steps.emplace(p, c, WalkState{k + 1, s.r, std::uint64_t(wrap_add(sum, sum))}, bestLen, bestL);
    }
    return {};
}

}  // namespace

bool steps_may_cross_bands(std::uint64_t m, Value total) {
    const Wide step = 2 * Wide(m - 1);
    return step > kHalf - total || step > kHalf + total;
}

std::optional<Answer> one_sign_walk(const Params& p, const OneSignCheckpoints& checkpoints, WalkState from,
                                    Position length, int threads) {
    const Checkpoints& c = checkpoints.c;
    const int sign = one_sign_of_terms(p);
    if (sign == 0 || c.segment < 4 || p.n < 5 || steps_may_cross_bands(magnitude(p.D), c.total)) return std::nullopt;
    // Doubled prefix sums and the levels made of them stay well within 128 bits.
    if (UWide(p.n) * magnitude(p.D) >= UWide(1) << 120) return std::nullopt;
    const ExactPrefix prefix(p, checkpoints, sign);
    const Answer start = starting_answer(p.n);
    Position bestLen = start.bestR - start.bestL, bestL = start.bestL;
    const Prologue prologue = walk_into_band(p, c, prefix, sign, from, threads, bestLen, bestL);
    if (prologue.answer) return prologue.answer;
    if (!prologue.anchor) return std::nullopt;
    const Anchor anchor = *prologue.anchor;
    const Wide rightBase = 2 * prefix.at(anchor.at.r) + anchor.toEdge, leftBase = prefix.at(anchor.at.l - 1);
    return walk_exact_chunks(p, c, anchor.at.l, length, threads, bestLen, bestL, [&](Position l) {
        if (l == anchor.at.l) return anchor.at;
        const Wide left = prefix.at(l - 1);
        const Position r = std::min(prefix.first_passing(anchor.at.r, rightBase + 2 * (left - leftBase)), p.n);
        const Value sum = Value(std::uint64_t(prefix.at(r) - left));
        return WalkState{l, r, std::uint64_t(wrap_add(sum, sum))};
    });
}

}  // namespace morvilan
