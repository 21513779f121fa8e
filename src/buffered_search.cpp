#include "buffered_search.h"

#include <algorithm>
#include <cstdint>

#include "checkpoints.h"
#include "parallel.h"
#include "plain_search.h"
#include "tail_search.h"
#include "term_stream.h"

namespace morvilan {

namespace {

StreamLayout layout_for(Position n, const BufferedOptions& o) {
    StreamLayout s{};
    s.n = n;
    s.segment = std::max(o.segment, (n + o.maxCheckpoints - 1) / o.maxCheckpoints);
    // A block holds `chains` whole segments while that fits the memory of
    // `chains` shortest segments; past that, a block is a run of one segment.
    const Position budget = o.segment * o.chains;
    s.chains = s.segment * o.chains <= budget ? o.chains : 1;
    s.block = s.chains > 1 ? s.segment * s.chains : budget;
    s.blocks = (n + s.block - 1) / s.block;
    return s;
}

inline std::uint64_t select(std::uint64_t mask, std::uint64_t a, std::uint64_t b) {
    return (a & mask) | (b & ~mask);
}

// The edge moves of the reference window search on buffered terms. A step grows
// the right edge while the doubled sum is short of the total and r < n;
// otherwise it records the window if it reaches the total and is strictly
// shorter, and drops the left edge.
class EdgeWalk {
public:
    EdgeWalk(const Params& p, const Checkpoints& c, TermStream& left, TermStream& right, Position block, int threads)
        : p_(p), c_(c), n_(p.n), total_(c.total), left_(left), right_(right), block_(block), threads_(threads) {
        const Answer start = starting_answer(p.n);
        bestL_ = start.bestL;
        bestLen_ = start.bestR - start.bestL;
        L_ = left_.take(0);
        R_ = right_.take(0);
        nL_ = U(L_[0]), nR_ = U(R_[0]);
    }

    Answer run() {
        while (l_ <= n_) {
            const Position lEnd = std::min(lBase_ + block_ - 1, n_);
            if (l_ > lEnd) {
                L_ = left_.take(++lBlock_), lBase_ += block_;
                nL_ = U(L_[0]);
                continue;
            }
            if (r_ == n_) return right_edge_done();
            const Position rEnd = std::min(rBase_ + block_ - 1, n_);
            if (r_ == rEnd) {
                R_ = right_.take(++rBlock_), rBase_ += block_;
                nR_ = U(R_[0]);
                continue;
            }
            // Each step moves one edge, so this many steps stay inside both
            // blocks and keep r < n.
            steps(std::min(lEnd - l_ + 1, rEnd - r_));
        }
        return answer();
    }

private:
    using U = std::uint64_t;

    Answer answer() const { return {bestL_, bestL_ + bestLen_}; }

    // Without branches on the data: a mask chooses the edge, and the next term
    // of each edge waits in a register so that no load waits on the step
    // before. Records are rare, so that one branch is predicted well.
    void steps(Position count) {
        const Value* pl = L_ + (l_ - lBase_);      // term l
        const Value* pr = R_ + (r_ + 1 - rBase_);  // term r + 1
        Position d = r_ - l_, bestLen = bestLen_;
        U s2 = s2_, nL = nL_, nR = nR_;
        const Value total = total_;
        for (Position k = 0; k < count; ++k) {
            const U candL = U(pl[1]), candR = U(pr[1]);
            const bool grow = Value(s2) < total;  // r < n holds here
            const U record = (U(d - bestLen) >> 63) & U(!grow);
            if (__builtin_expect(record, 0)) {
                bestLen = d;
                bestL_ = lBase_ + (pl - L_);
            }
            const U g = U(0) - U(grow);
            s2 += select(g, nR + nR, U(0) - (nL + nL));
            d += Position(grow) * 2 - 1;
            pr += grow;
            pl += !grow;
            nR = select(g, candR, nR);
            nL = select(g, nL, candL);
        }
        l_ = lBase_ + (pl - L_);
        r_ = rBase_ + (pr - R_) - 1;
        bestLen_ = bestLen;
        s2_ = s2, nL_ = nL, nR_ = nR;
    }

    // With r = n only the left edge moves, and the last window that reaches the
    // total is the last record.
    Answer right_edge_done() {
        const Position l = last_reaching_left_edge(p_, c_, l_, threads_);
        if (l > 0 && n_ - l < bestLen_) bestL_ = l, bestLen_ = n_ - l;
        return answer();
    }

    const Params& p_;
    const Checkpoints& c_;
    const Position n_;
    const Value total_;
    TermStream &left_, &right_;
    const Position block_;
    const int threads_;
    const Value *L_, *R_;
    Position lBlock_ = 0, rBlock_ = 0, lBase_ = 1, rBase_ = 1;
    Position l_ = 1, r_ = 0, bestL_ = 1, bestLen_ = 0;
    U s2_ = 0;        // twice the sum, wrapping
    U nL_ = 0, nR_ = 0;  // terms l and r + 1
};

}  // namespace

Answer buffered_search(const Params& p, const BufferedOptions& o) {
    if (p.n < 2 * o.segment) return plain_search(p);
    const StreamLayout layout = layout_for(p.n, o);
    const Checkpoints checkpoints = totals_with_checkpoints(p, layout.segment);
    const int cpus = available_cpus();
    const int helpers = o.helpers >= 0 ? o.helpers : (cpus >= 2 ? 2 : 0);
    TermStream right(p, layout, checkpoints, helpers >= 1);
    TermStream left(p, layout, checkpoints, helpers >= 2);
    return EdgeWalk(p, checkpoints, left, right, layout.block, o.helpers >= 0 ? std::max(1, o.helpers) : cpus).run();
}

}  // namespace morvilan
