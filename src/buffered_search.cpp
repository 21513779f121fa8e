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

// The edge steps use conditional moves written out on x86-64; elsewhere (or
// with MORVILAN_NO_ASM) masks do the same in plain C++.
#if defined(__x86_64__) && !defined(MORVILAN_NO_ASM)
#define MORVILAN_CMOV_STEPS 1
#else
inline std::uint64_t select(std::uint64_t mask, std::uint64_t a, std::uint64_t b) {
    return (a & mask) | (b & ~mask);
}
#endif

// The edge moves of the reference window search on buffered terms. A step grows
// the right edge while the doubled sum is short of the total and r < n;
// otherwise it records the window if it reaches the total and is strictly
// shorter, and drops the left edge.
class EdgeWalk {
public:
    // Starts at left edge 1 with the right edge at r, which the search would
    // have grown to without a record.
    EdgeWalk(const Params& p, const Checkpoints& c, TermStream& left, TermStream& right, Position block, int threads,
             Position r)
        : p_(p), c_(c), n_(p.n), total_(c.total), left_(left), right_(right), block_(block), threads_(threads) {
        const Answer start = starting_answer(p.n);
        bestL_ = start.bestL;
        bestLen_ = start.bestR - start.bestL;
        L_ = left_.take(0);
        vL_ = U(L_[0]);
        r_ = r;
        s2_ = U(wrap_add(prefix_at(r), prefix_at(r)));
        if (r < n_) {
            rBlock_ = r / block_;
            rBase_ = rBlock_ * block_ + 1;
            R_ = right_.take(rBlock_);
            vR_ = U(R_[r + 1 - rBase_]);
        }
    }

    Answer run() {
        while (l_ <= n_) {
            const Position lEnd = std::min(lBase_ + block_ - 1, n_);
            if (l_ > lEnd) {
                L_ = left_.take(++lBlock_), lBase_ += block_;
                vL_ = U(L_[0]);
                continue;
            }
            if (r_ == n_) return right_edge_done();
            const Position rEnd = std::min(rBase_ + block_ - 1, n_);
            if (r_ == rEnd) {
                R_ = right_.take(++rBlock_), rBase_ += block_;
                vR_ = U(R_[0]);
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

    // The sum of terms 1..r, for r at a segment's end or r = n.
    Value prefix_at(Position r) const {
        return r == n_ ? c_.total : c_.at[std::size_t(r / c_.segment)].prefix;
    }

    // Without branches on the data: one comparison picks the edge, conditional
    // moves carry out its choice, and the next value of each edge waits in a
    // register so that no load waits on the step before. Records are rare, so
    // that one branch is predicted well. The streams hold 2*term (right) and
    // -2*term (left), so a step adds one of them to the doubled sum.
    void steps(Position count) {
        const Value* pl = L_ + (l_ - lBase_);      // -2 * term l
        const Value* pr = R_ + (r_ + 1 - rBase_);  // 2 * term r + 1
        // r - l is the distance of the two pointers plus a fixed bias: compare
        // that distance, in bytes, with the best length moved by the same bias.
        const Position bias = (r_ - l_) - distance(pr, pl);
        Value shorter = (bestLen_ - bias) * Value(sizeof(Value));
        U s2 = s2_, vL = vL_, vR = vR_;
        const Value total = total_;
        for (Position k = count; k > 0; --k) {
            const U candL = U(pl[1]), candR = U(pr[1]);
            const U record = (U(bytes(pr, pl) - shorter) >> 63) & U(Value(s2) >= total);
            if (__builtin_expect(record, 0)) {
                bestLen_ = distance(pr, pl) + bias;
                bestL_ = lBase_ + (pl - L_);
                shorter = bytes(pr, pl);
            }
            U inc;
#ifdef MORVILAN_CMOV_STEPS
            const Value* scratch;
            asm("cmp %[total], %[s2]\n\t"
                "mov %[vL], %[inc]\n\t"
                "cmovl %[vR], %[inc]\n\t"
                "cmovl %[candR], %[vR]\n\t"
                "cmovge %[candL], %[vL]\n\t"
                "lea 8(%[pr]), %[scratch]\n\t"
                "cmovl %[scratch], %[pr]\n\t"
                "lea 8(%[pl]), %[scratch]\n\t"
                "cmovge %[scratch], %[pl]"
                : [inc] "=&r"(inc), [scratch] "=&r"(scratch), [vR] "+r"(vR), [vL] "+r"(vL), [pr] "+r"(pr),
                  [pl] "+r"(pl)
                : [total] "rm"(total), [s2] "r"(s2), [candR] "r"(candR), [candL] "r"(candL)
                : "cc");
#else
            const bool grow = Value(s2) < total;  // r < n holds here
            const U g = U(0) - U(grow);
            inc = select(g, vR, vL);
            vR = select(g, candR, vR);
            vL = select(g, vL, candL);
            pr += grow;
            pl += !grow;
#endif
            s2 += inc;
        }
        l_ = lBase_ + (pl - L_);
        r_ = rBase_ + (pr - R_) - 1;
        s2_ = s2, vL_ = vL, vR_ = vR;
    }

    // Byte distance of two pointers into different blocks, as an integer.
    static Value bytes(const Value* a, const Value* b) {
        return Value(reinterpret_cast<std::uintptr_t>(a) - reinterpret_cast<std::uintptr_t>(b));
    }
    static Position distance(const Value* a, const Value* b) { return bytes(a, b) / Value(sizeof(Value)); }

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
    const Value *L_, *R_ = nullptr;
    Position lBlock_ = 0, rBlock_ = 0, lBase_ = 1, rBase_ = 1;
    Position l_ = 1, r_ = 0, bestL_ = 1, bestLen_ = 0;
    U s2_ = 0;        // twice the sum, wrapping
    U vL_ = 0, vR_ = 0;  // -2 * term l and 2 * term r + 1
};

// At left edge 1 the right edge grows while the doubled sum of terms 1..r is
// short of the total. Where no prefix sum wraps, every segment whose largest
// prefix sum stays short is passed at once: the edge starts at the end of the
// last such segment before the first that reaches (or at n if none reaches).
Position first_right_edge(const Checkpoints& c, Position n) {
    if (!c.small || c.total <= 0) return 0;  // the empty window at r = 0 already reaches
    for (std::size_t j = 0; j < c.at.size(); ++j)
        if (2 * c.at[j].peak >= c.total) return Position(j) * c.segment;
    return n;
}

}  // namespace

Answer buffered_search(const Params& p, const BufferedOptions& o) {
    if (p.n < 2 * o.segment) return plain_search(p);
    const StreamLayout layout = layout_for(p.n, o);
    const Checkpoints checkpoints = totals_with_checkpoints(p, layout.segment);
    const int cpus = available_cpus();
    const int helpers = o.helpers >= 0 ? o.helpers : (cpus >= 2 ? 2 : 0);
    const Position r = first_right_edge(checkpoints, p.n);
    TermStream right(p, layout, checkpoints, 2, helpers >= 1, std::min(r / layout.block, layout.blocks - 1));
    TermStream left(p, layout, checkpoints, -2, helpers >= 2);
    const int threads = o.helpers >= 0 ? std::max(1, o.helpers) : cpus;
    return EdgeWalk(p, checkpoints, left, right, layout.block, threads, r).run();
}

}  // namespace morvilan
