#include "periodic/periodic_search.h"

#include <algorithm>

#include "periodic/cycle.h"
#include "periodic/period_sums.h"
#include "core/plain_search.h"

namespace morvilan {

namespace {

// The generator ready to make term `settled`, the sum of terms before it, and
// the sum of one period from there.
struct SettledPoint {
    Generator at;
    Value before;
    Value periodSum;
};

SettledPoint settle(const Params& p, const Cycle& c) {
    Generator g{p.a0, p.a1};
    Value before = 0;
    for (Position i = 1; i < c.settled; ++i) before = wrap_add(before, next(p, i, g.x, g.y));
    Generator h = g;
    Value period = 0;
    for (Position i = 0; i < c.period; ++i) period = wrap_add(period, next(p, 3, h.x, h.y));
    return {g, before, period};
}

class PeriodicWalk {
public:
    PeriodicWalk(const Params& p, const Cycle& c, const SettledPoint& s, Position longRun, std::uint64_t budget)
        : p_(p), n_(p.n), settled_(c.settled), period_(c.period), sums_(p, c.period, s.periodSum),
          longRun_(longRun), budget_(budget) {
        total_ = n_ <= settled_ + 2 * period_ ? totals_pass(p) : total_from(s);
    }

    std::optional<Answer> run();

private:
    Value total_from(SettledPoint s) const {
        return wrap_add(s.before, sums_.advance(s.at, n_ - (settled_ - 1)));
    }
    bool short_of_total() const { return wrap_add(sum_, sum_) < total_; }
    bool in_repeating_part() const { return l_ >= settled_ && r_ >= settled_; }
    void offer(Position l, Position r) {
        if (r - l < bestLen_) bestL_ = l, bestLen_ = r - l;
    }

    void jump_if_repeating();
    bool skip_still_right_edge();
    void grow();
    void long_grow();
    void last_stretch();

    const Params& p_;
    const Position n_, settled_, period_;
    const PeriodSums sums_;
    const Position longRun_;
    const std::uint64_t budget_;
    Value total_ = 0;

    Position l_ = 1, r_ = 0;
    Value sum_ = 0;
    Generator left_{p_.a0, p_.a1}, right_{p_.a0, p_.a1};
    Position bestL_ = 1, bestLen_ = n_ - 1;
    std::uint64_t work_ = 0;
    Position stillSince_ = 1;  // the left edge at which the right edge last moved
    Position mark_ = -1, markLen_ = 0;
};

std::optional<Answer> PeriodicWalk::run() {
    for (;;) {
        if (work_ > budget_) return std::nullopt;
        jump_if_repeating();
        if (skip_still_right_edge()) break;
        grow();
        if (r_ == n_ && l_ >= settled_) {
            last_stretch();
            break;
        }
        if (r_ - l_ < bestLen_ && !short_of_total()) offer(l_, r_);
        sum_ = wrap_sub(sum_, next(p_, l_, left_.x, left_.y));
        ++work_;
        if (l_ == n_) break;
        ++l_;
    }
    return Answer{bestL_, bestL_ + bestLen_};
}

// A mark at (l, r) in the repeating part; one period later, the same window
// length means the walk repeats: jump by whole periods while the right edge
// stays below n and the left edge within n.
void PeriodicWalk::jump_if_repeating() {
    if (!in_repeating_part() || r_ == n_) {
        mark_ = -1;
        return;
    }
    if (mark_ >= 0 && l_ - mark_ < period_) return;
    if (mark_ >= 0 && l_ - mark_ == period_ && r_ - l_ == markLen_) {
        const Position j = std::min((n_ - 1 - r_) / period_, (n_ - l_) / period_);
        l_ += j * period_;
        r_ += j * period_;
    }
    mark_ = l_;
    markLen_ = r_ - l_;
}

// While the doubled sum reaches the total the right edge stays where it is and
// every left edge is a window shorter than the one before; the last of them is
// the only record that can stand. True when the walk has ended.
bool PeriodicWalk::skip_still_right_edge() {
    if (r_ == n_ || l_ < settled_ || l_ - stillSince_ < longRun_ || short_of_total()) return false;
    work_ += std::uint64_t(period_);
    mark_ = -1;
    const std::optional<Position> k =
        sums_.first(left_, n_ - l_, wrap_add(sum_, sum_), -1, Side::short_of, total_);
    if (!k) {
        offer(n_, r_);
        return true;
    }
    offer(l_ + *k - 1, r_);
    sum_ = wrap_sub(sum_, sums_.advance(left_, *k));
    l_ += *k;
    stillSince_ = l_;
    return false;
}

void PeriodicWalk::grow() {
    Position steps = 0;
    while (r_ < n_ && short_of_total()) {
        if (steps >= longRun_ && r_ >= settled_) {
            long_grow();
            break;
        }
        ++r_;
        sum_ = wrap_add(sum_, next(p_, r_, right_.x, right_.y));
        ++steps;
    }
    work_ += std::uint64_t(steps);
    if (steps > 0) stillSince_ = l_;
}

// The least number of further terms that makes the doubled sum reach the total,
// or all up to n.
void PeriodicWalk::long_grow() {
    work_ += std::uint64_t(period_);
    const Position K = n_ - r_;
    const Position k = sums_.first(right_, K, wrap_add(sum_, sum_), +1, Side::reaches, total_).value_or(K);
    sum_ = wrap_add(sum_, sums_.advance(right_, k));
    r_ += k;
}

// With r = n only the left edge moves, every window is shorter than the one
// before, and the last left edge whose window reaches the total is the last record.
void PeriodicWalk::last_stretch() {
    work_ += std::uint64_t(period_);
    const std::optional<Position> k = sums_.last(left_, n_ - l_, wrap_add(sum_, sum_), -1, Side::reaches, total_);
    if (k) offer(l_ + *k, n_);
}

}  // namespace

std::optional<Answer> periodic_search(const Params& p, const PeriodicOptions& o) {
    if (p.n < std::max<Position>(o.minLength, 2)) return std::nullopt;
    const std::uint64_t n = std::uint64_t(p.n);
    const std::uint64_t budget = o.detectDivisor ? n / o.detectDivisor : (n > (~0ull >> 3) ? ~0ull : 4 * n + 64);
    const std::optional<Cycle> cycle = find_cycle(p, budget);
    if (!cycle) return std::nullopt;
    const Position stretch = cycle->settled + cycle->period;
    if (o.minRepeats > 0 && stretch > p.n / o.minRepeats) return std::nullopt;
    const Position longRun = o.longRun >= 0 ? o.longRun : 2 * cycle->period;
    const std::uint64_t walkBudget = o.budgeted ? 64 * std::uint64_t(stretch) + 4096 : ~std::uint64_t(0);
    return PeriodicWalk(p, *cycle, settle(p, *cycle), longRun, walkBudget).run();
}

}  // namespace morvilan
