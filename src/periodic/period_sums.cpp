#include "periodic/period_sums.h"

#include <cstdint>

#include "periodic/modular_search.h"

namespace morvilan {

namespace {

constexpr std::uint64_t kBias = std::uint64_t(1) << 63;

// Signed order as unsigned order: v -> v + 2^63, a linear map modulo 2^64.
std::uint64_t biased(Value v) {
    return std::uint64_t(v) + kBias;
}

struct Interval {
    std::uint64_t lo, hi;
    bool empty;
};

// The biased values of v with v >= total, or with v < total.
Interval target(Side side, Value total) {
    const std::uint64_t t = biased(total);
    if (side == Side::reaches) return {t, ~std::uint64_t(0), false};
    return {0, t - 1, t == 0};
}

// v at phase phi is base + sign*2*(W(phi) + q*periodSum): slope and offset in q.
struct Line {
    std::uint64_t slope, offset;
};

Line line_at(Value base, int sign, Value partial, Value periodSum) {
    const Value s2 = wrap_add(periodSum, periodSum), w2 = wrap_add(partial, partial);
    return sign > 0 ? Line{std::uint64_t(s2), biased(wrap_add(base, w2))}
                    : Line{0 - std::uint64_t(s2), biased(wrap_sub(base, w2))};
}

}  // namespace

Value PeriodSums::advance(Generator& g, Position k) const {
    Value w = wrap_mul(Value(k / period_), periodSum_);
    for (Position i = k % period_; i > 0; --i) {
        const Value t = step(p_, g.x, g.y);
        g = {g.y, t};
        w = wrap_add(w, t);
    }
    return w;
}

// Calls f(phi, partial) for the phases 0..min(period, K + 1) - 1, partial being
// W(phi); stops early when f returns true.
template <class F>
void PeriodSums::each_phase(Generator g, Position K, const F& f) const {
    Value partial = 0;
    for (Position phi = 0; phi < period_ && phi <= K; ++phi) {
        if (f(phi, partial)) return;
        const Value t = step(p_, g.x, g.y);
        g = {g.y, t};
        partial = wrap_add(partial, t);
    }
}

std::optional<Position> PeriodSums::first(Generator g, Position K, Value base, int sign, Side side, Value total) const {
    const Interval in = target(side, total);
    if (in.empty || K < 0) return std::nullopt;
    std::optional<Position> best;
    each_phase(g, K, [&](Position phi, Value partial) {
        const Line f = line_at(base, sign, partial, periodSum_);
        const std::optional<std::uint64_t> q =
            least_in_interval(f.slope, f.offset, in.lo, in.hi, std::uint64_t((K - phi) / period_));
        if (!q) return false;
        if (*q == 0) {  // every other phase needs a whole period more
            best = phi;
            return true;
        }
        const Position k = phi + Position(*q) * period_;
        if (!best || k < *best) best = k;
        return false;
    });
    return best;
}

std::optional<Position> PeriodSums::last(Generator g, Position K, Value base, int sign, Side side, Value total) const {
    const Interval in = target(side, total);
    if (in.empty || K < 0) return std::nullopt;
    std::optional<Position> best;
    each_phase(g, K, [&](Position phi, Value partial) {
        // Counted down from the most periods that fit: q = top - q'.
        const Position top = (K - phi) / period_;
        const Line f = line_at(base, sign, partial, periodSum_);
        const std::uint64_t offset = f.offset + f.slope * std::uint64_t(top);
        const std::optional<std::uint64_t> down = least_in_interval(0 - f.slope, offset, in.lo, in.hi, std::uint64_t(top));
        if (down) {
            const Position k = phi + (top - Position(*down)) * period_;
            if (!best || k > *best) best = k;
        }
        return false;
    });
    return best;
}

}  // namespace morvilan
