/*
 * Reads the term sequence twice, first for the total, then regenerating terms at both window edges
 * from separate states, so none is stored.
 */
#include "core/plain_search.h"

namespace morvilan {

Answer starting_answer(Value n) {
    return {1, n < 0 ? static_cast<Position>(static_cast<std::int32_t>(n)) : n};
}

Value totals_pass(const Params& p) {
    Value total = wrap_add(p.a0, p.a1);
    Value tx = p.a0, ty = p.a1;
    for (Position i = 3; i <= p.n; ++i) total = wrap_add(total, next(p, i, tx, ty));
    return total;
}

Answer window_search(const Params& p, Value total) {
    Answer best = starting_answer(p.n);
    Value rx = p.a0, ry = p.a1, lx = p.a0, ly = p.a1;
    Position r = 0;
    Value sum = 0;
    for (Position l = 1; l <= p.n; ++l) {
        while (r < p.n && wrap_add(sum, sum) < total) {
            ++r;
            sum = wrap_add(sum, next(p, r, rx, ry));
        }
        // Strict less-than keeps the earliest of equally short windows; the sum is tested again
        // because growth also stops at n.
        if (r - l < best.bestR - best.bestL && wrap_add(sum, sum) >= total) best = {l, r};
        sum = wrap_sub(sum, next(p, l, lx, ly));
    }
    // Still the starting answer when n < 1, as no left edge was tried.
    return best;
}

Answer plain_search(const Params& p) {
    return window_search(p, totals_pass(p));
}

}  // namespace morvilan
