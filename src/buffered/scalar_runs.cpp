// The edges' runs without vectors: the right edge grows in a tight loop while
// the window falls short of the total, then the left edge drops in another
// while it reaches it. Each loop's branch is taken run after run and guessed
// wrong once a run, while the edge steps pay a load and conditional moves on
// their chain at every move: where runs are long (a pair of runs moving the
// edges a dozen times or more) the loops are the faster.
#include "buffered/edge_runs.h"

namespace morvilan {

bool scalar_runs(EdgeRun& w, Position lLast, Position rStop, Value total) {
    using U = std::uint64_t;
    constexpr Position kCheckEvery = 32, kLongPair = 12;
    Position l = w.l, r = w.r, bestLen = w.bestLen, bestL = w.bestL;
    const Value* before = w.L - 1 - w.lBase;  // before[k] = q(k - 1), for left edge k
    const Value* upTo = w.R - w.rBase;        // upTo[k] = q(k), for right edge k
    const Position l0 = l, r0 = r;
    Position pairs = 0;
    bool longRuns = true;
    while (l <= lLast && r < rStop) {
        const Value b = before[l];
        while (r < rStop && Value(U(upTo[r]) - U(b)) < total) ++r;
        if (r == rStop) break;
        const Value u = upTo[r];
        Position k = l;
        while (k <= lLast && Value(U(u) - U(before[k])) >= total) ++k;
        // Left edges l..k - 1 reach the total with the right edge at r, the
        // last of them with the shortest window.
        const bool take = (k > l) & (r - (k - 1) < bestLen);
        bestLen = take ? r - (k - 1) : bestLen;
        bestL = take ? k - 1 : bestL;
        l = k;
        // Short runs cost a wrong guess each: the steps take over.
        if (++pairs % kCheckEvery == 0 && (l - l0) + (r - r0) < kLongPair * pairs) {
            longRuns = false;
            break;
        }
    }
    w.l = l, w.r = r, w.bestLen = bestLen, w.bestL = bestL;
    w.s2 = U(upTo[r]) - U(before[l]);
    return longRuns;
}

}  // namespace morvilan
