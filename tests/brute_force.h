// An independent answer for small non-negative inputs: every term stored,
// every window summed in 128 bits.
#pragma once

#include <vector>

#include "core/params.h"
#include "printing.h"

namespace morvilan::oracle {

__extension__ typedef __int128 Wide;

inline std::vector<Wide> exact_terms(const Params& p) {
    std::vector<Wide> t;
    for (Value k = 1; k <= p.n; ++k) {
        if (k == 1) t.push_back(p.a0);
        else if (k == 2) t.push_back(p.a1);
        else {
            const Wide d = p.D < 0 ? -static_cast<Wide>(p.D) : p.D;
            t.push_back((p.A * t[k - 3] + p.B * t[k - 2] + p.C) % d);
        }
    }
    return t;
}

// The earliest of the shortest windows whose doubled sum reaches the total;
// (n, 0) when every term is 0. Needs n >= 2 and non-negative terms.
inline Answer brute_force(const Params& p) {
    const std::vector<Wide> t = exact_terms(p);
    Wide total = 0;
    for (Wide v : t) total += v;
    if (total == 0) return {p.n, 0};
    Answer best{1, p.n};
    for (Value l = 1; l <= p.n; ++l) {
        Wide sum = 0;
        for (Value r = l; r <= p.n && r - l < best.bestR - best.bestL; ++r) {
            sum += t[r - 1];
            if (2 * sum >= total) {
                best = {l, r};
                break;
            }
        }
    }
    return best;
}

}  // namespace morvilan::oracle

namespace morvilan::oracle {

// An independent answer for huge n when the sequence repeats: non-negative
// terms whose sums stay far from wrapping, `first` the first position from which
// term(k + period) = term(k). Every left edge's shortest window recurs one
// period later, so the earliest shortest window starts within the first
// first + period - 1 left edges; each is found by binary search on prefix sums
// computed from one stored period.
inline Answer periodic_brute_force(const Params& p, Value first, Value period) {
    Params head = p;
    head.n = first - 1 + period;
    const std::vector<Wide> t = exact_terms(head);
    std::vector<Wide> prefix(t.size() + 1, 0);
    for (std::size_t i = 0; i < t.size(); ++i) prefix[i + 1] = prefix[i] + t[i];
    const Wide cycleSum = prefix[t.size()] - prefix[std::size_t(first - 1)];
    const auto S = [&](Value k) -> Wide {  // sum of terms 1..k
        if (k < first) return prefix[std::size_t(k)];
        const Value q = (k - (first - 1)) / period, r = (k - (first - 1)) % period;
        return prefix[std::size_t(first - 1 + r)] + Wide(q) * cycleSum;
    };
    const Wide total = S(p.n);
    if (total == 0) return {p.n, 0};
    Answer best{1, p.n};
    for (Value l = 1; l < first + period && l <= p.n; ++l) {
        if (2 * (total - S(l - 1)) < total) break;  // no later left edge reaches either
        Value lo = l, hi = p.n;  // the least r with 2 * (S(r) - S(l - 1)) >= total
        while (lo < hi) {
            const Value mid = lo + (hi - lo) / 2;
            if (2 * (S(mid) - S(l - 1)) >= total) hi = mid;
            else lo = mid + 1;
        }
        if (lo - l < best.bestR - best.bestL) best = {l, lo};
    }
    return best;
}

}  // namespace morvilan::oracle
