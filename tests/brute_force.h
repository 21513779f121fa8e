// An independent answer for small non-negative inputs: every term stored,
// every window summed in 128 bits.
#pragma once

#include <vector>

#include "params.h"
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
