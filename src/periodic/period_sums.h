// Sums over the repeating part of a sequence without storing it. A generator
// placed at or after the settled position makes the terms u1, u2, ... of one
// period over and over, so W(k) = u1 + ... + uk is W(k mod period) plus
// (k div period) times one period's sum, all wrapping. The window search asks
// when a doubled window sum first (or last) reaches the total, or falls short of
// it: for each phase of the period that is one modular question on the count of
// whole periods.
#pragma once

#include <optional>

#include "core/params.h"

namespace morvilan {

struct Generator {
    Value x, y;  // ready to make its next term with step()
};

// Which side of the total a doubled sum must be on.
enum class Side { reaches, short_of };

class PeriodSums {
public:
    PeriodSums(const Params& p, Position period, Value periodSum) : p_(p), period_(period), periodSum_(periodSum) {}

    // W(k) from g, and g moved k terms on (k mod period steps).
    Value advance(Generator& g, Position k) const;

    // The least (or the largest) k in [0, K] for which v = base + 2*W(k)
    // (sign +1) or v = base - 2*W(k) (sign -1) is on `side` of `total`.
    std::optional<Position> first(Generator g, Position K, Value base, int sign, Side side, Value total) const;
    std::optional<Position> last(Generator g, Position K, Value base, int sign, Side side, Value total) const;

    Position period() const { return period_; }

private:
    template <class F>
    void each_phase(Generator g, Position K, const F& f) const;

    const Params& p_;
    Position period_;
    Value periodSum_;
};

}  // namespace morvilan
