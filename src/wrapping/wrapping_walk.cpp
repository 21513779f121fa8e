#include "wrapping/wrapping_walk.h"

#include <algorithm>
#include <chrono>

#include "core/plain_search.h"
#include "wrapping/wrapping_total.h"

namespace morvilan {

namespace {

using U = std::uint64_t;

// The walk between two left edges: left edge l, right edge r, the sum of terms
// l..r, and the two terms before each edge's next one.
struct Walk {
    Position l, r;
    U sum;
    U rx, ry;  // terms r - 1 and r
    U lx, ly;  // terms l - 2 and l - 1
    Position bestLen, bestL;
};

class Steps {
public:
    Steps(const Params& p, Value total)
        : A_(U(p.A)), B_(U(p.B)), C_(U(p.C)), n_(p.n), total_(total), positive_(total > 0) {}

    // With a positive total the right edge never falls behind the left one
    // (an empty window's doubled sum, 0, is below the total, so it grows), so
    // after a one-term record no window can be shorter: the answer is settled.
    bool settled(Position bestLen) const { return positive_ && bestLen == 0; }

    // Left edges up to `last`, with branches. Stops where the right edge
    // reaches n, before that left edge's record.
    void branches(Walk& w, Position last) const {
        for (; w.l <= last && !settled(w.bestLen); ++w.l) {
            while (w.r < n_ && Value(w.sum + w.sum) < total_) {
                const U t = A_ * w.rx + B_ * w.ry + C_;
                w.rx = w.ry, w.ry = t, w.sum += t, ++w.r;
            }
            if (w.r == n_) return;
            if (w.r - w.l < w.bestLen && Value(w.sum + w.sum) >= total_) w.bestLen = w.r - w.l, w.bestL = w.l;
            const U t = A_ * w.lx + B_ * w.ly + C_;
            w.lx = w.ly, w.ly = t, w.sum -= t;
        }
    }

    // The same, one edge move a step, chosen by masks: both edges' next terms
    // are made every step, and the one that moves is taken.
    void moves(Walk& w, Position last) const {
        Position l = w.l, r = w.r, bestLen = w.bestLen, bestL = w.bestL;
        U sum = w.sum, rx = w.rx, ry = w.ry, lx = w.lx, ly = w.ly;
        while (l <= last && r < n_ && !settled(bestLen)) {
            const U nextR = A_ * rx + B_ * ry + C_, nextL = A_ * lx + B_ * ly + C_;
            const bool reaches = Value(sum + sum) >= total_;
            const bool grow = (r < n_) & !reaches;
            const bool record = !grow & reaches & (r - l < bestLen);
            bestLen = record ? r - l : bestLen;
            bestL = record ? l : bestL;
            const U g = U(0) - U(grow);
            sum += (nextR & g) | ((U(0) - nextL) & ~g);
            const U rx2 = (ry & g) | (rx & ~g), ry2 = (nextR & g) | (ry & ~g);
            const U lx2 = (lx & g) | (ly & ~g), ly2 = (ly & g) | (nextL & ~g);
            rx = rx2, ry = ry2, lx = lx2, ly = ly2;
            r += grow;
            l += !grow;
        }
        w = {l, r, sum, rx, ry, lx, ly, bestLen, bestL};
    }

private:
    U A_, B_, C_;
    Position n_;
    Value total_;
    bool positive_;
};

// Once the right edge is at n it stays there, and a left edge is recorded if
// its window to n reaches the total and is shorter than every one before: of
// the left edges from w.l on only the last whose window reaches the total can
// be the answer. It is looked for from the end back, in blocks that double.
void finish_at_n(const Params& p, Value total, Walk& w) {
    const U A = U(p.A), B = U(p.B), C = U(p.C);
    Position found = 0;
    for (Position hi = p.n, size = 64; hi >= w.l && found == 0; hi -= size, size *= 2) {
        const Position lo = std::max(w.l, hi - size + 1);
        // The prefix sum before lo and the two terms that make term lo (lo >= 3).
        const WrappingState at = wrapping_state_at(p, lo - 1);
        U x = at.x, y = at.y, before = at.sum;
        for (Position l = lo; l <= hi; ++l) {
            const U window = U(total) - before;
            if (Value(window + window) >= total) found = l;
            const U t = A * x + B * y + C;
            x = y, y = t, before += t;
        }
    }
    if (found != 0 && p.n - found < w.bestLen) w.bestLen = p.n - found, w.bestL = found;
    w.l = p.n + 1;
}

double seconds_for(const Steps& steps, Walk& w, Position last, bool moves) {
    const auto start = std::chrono::steady_clock::now();
    if (moves) steps.moves(w, last);
    else steps.branches(w, last);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Answer wrapping_walk(const Params& p, Value total, const WrappingWalkOptions& o) {
    // The first left edges by the reference steps, until both edges are past
    // terms 1 and 2 (which are a0 and a1, not made by the step).
    Answer best = starting_answer(p.n);
    Value rx = p.a0, ry = p.a1, lx = p.a0, ly = p.a1, sum = 0;
    Position r = 0, l = 1;
    for (; l <= p.n && (l < 3 || r < 2); ++l) {
        while (r < p.n && wrap_add(sum, sum) < total) {
            ++r;
            sum = wrap_add(sum, next(p, r, rx, ry));
        }
        if (r - l < best.bestR - best.bestL && wrap_add(sum, sum) >= total) best = {l, r};
        sum = wrap_sub(sum, next(p, l, lx, ly));
    }
    if (l > p.n) return best;
    // (rx, ry) now hold terms r - 1 and r: r >= 2, and from r = 2 on both are the state.
    Walk w{l, r, U(sum), U(rx), U(ry), U(lx), U(ly), best.bestR - best.bestL, best.bestL};
    const Steps steps(p, total);
    while (w.l <= p.n && w.r < p.n && !steps.settled(w.bestLen)) {
        bool moves = o.forced == 1;
        if (o.forced < 0) {
            const Position first = w.l;
            const double a = seconds_for(steps, w, std::min(p.n, w.l + o.sample - 1), false);
            const Position mid = w.l;
            const double b = seconds_for(steps, w, std::min(p.n, w.l + o.sample - 1), true);
            // Per left edge: the two samples may differ in length at the end.
            moves = b * double(mid - first) < a * double(w.l - mid);
        }
        if (moves) steps.moves(w, std::min(p.n, w.l + o.stretch - 1));
        else steps.branches(w, std::min(p.n, w.l + o.stretch - 1));
    }
    if (w.l <= p.n && w.r == p.n && !steps.settled(w.bestLen)) finish_at_n(p, total, w);
    return {w.bestL, w.bestL + w.bestLen};
}

}  // namespace morvilan
