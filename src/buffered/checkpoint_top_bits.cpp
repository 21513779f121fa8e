#include "buffered/checkpoint_top_bits.h"

#include <algorithm>

namespace morvilan {

namespace {

using U = std::uint64_t;
constexpr Position kEvery = CoarseStream::kEvery;

// One segment's chain: the two terms up to position `at` of the block and q(at).
struct Chain {
    Value x, y;
    U q;
    Position at;
};

inline std::uint16_t top_of(U q) { return std::uint16_t(q >> 48); }

// Each chain writes the top bits of `count` sums from its position on, and the
// state at every kEvery-th position of the block; the chains side by side, in
// registers, so that their divisions overlap. Chains are left at the position
// after their last.
template <int G>
void run_chains(const Params& p, Chain* chains, Position count, std::uint16_t* top, WrappingState* kept) {
    const Params q = p;  // a local copy: stores to top and kept cannot alias it
    Value x[G], y[G];
    U sum[G];
    Position at[G];
    for (int c = 0; c < G; ++c) x[c] = chains[c].x, y[c] = chains[c].y, sum[c] = chains[c].q, at[c] = chains[c].at;
    for (Position k = 0; k < count; ++k) {
#pragma GCC unroll 8
        for (int c = 0; c < G; ++c) {
            const Position i = at[c] + k;
            top[i] = top_of(sum[c]);
            if (i % kEvery == 0) kept[i / kEvery] = {U(x[c]), U(y[c]), sum[c]};
            const Value t = step(q, x[c], y[c]);
            x[c] = y[c];
            y[c] = t;
            sum[c] += 2 * U(t);
        }
    }
    for (int c = 0; c < G; ++c) chains[c] = {x[c], y[c], sum[c], at[c] + count};
}

void run_chains(const Params& p, Chain* chains, int count, Position terms, std::uint16_t* top, WrappingState* kept) {
    switch (count) {
        case 1: return run_chains<1>(p, chains, terms, top, kept);
        case 2: return run_chains<2>(p, chains, terms, top, kept);
        case 3: return run_chains<3>(p, chains, terms, top, kept);
        case 4: return run_chains<4>(p, chains, terms, top, kept);
        case 5: return run_chains<5>(p, chains, terms, top, kept);
        case 6: return run_chains<6>(p, chains, terms, top, kept);
        case 7: return run_chains<7>(p, chains, terms, top, kept);
        default: return run_chains<8>(p, chains, terms, top, kept);
    }
}

}  // namespace

CheckpointTopBits::CheckpointTopBits(const Params& p, const Checkpoints& c, int segments)
    : p_(p), c_(c), segments_(std::clamp(segments, 1, kMaxSegments)), block_(c.segment * segments_) {}

void CheckpointTopBits::make(std::uint16_t* top, WrappingState* kept, Position b, const WrappingState*) const {
    const Position S = c_.segment;
    Chain chains[kMaxSegments];
    int count = 0;
    Chain first{};  // segment 0's, on its own
    const bool holdsFirst = b == 0;
    if (holdsFirst) {
        // q(0), q(1), q(2) are not made by the step; the block's first kept
        // state is the one at position 2 (see exact).
        const U q2 = 2 * (U(p_.a0) + U(p_.a1));
        top[0] = 0, top[1] = top_of(2 * U(p_.a0)), top[2] = top_of(q2);
        kept[0] = {U(p_.a0), U(p_.a1), q2};
        const Value t3 = step(p_, p_.a0, p_.a1);
        first = {p_.a1, t3, q2 + 2 * U(t3), 3};
        run_chains(p_, &first, 1, S - 3, top, kept);
    }
    for (int s = holdsFirst ? 1 : 0; s < segments_; ++s) {
        const Position j = b * segments_ + s;
        if (j * S > p_.n) {
            chains[count++] = {0, 0, 0, s * S};  // past n: fills the block out
            continue;
        }
        // From the checkpoint before the segment (past the last one, stepped on from it).
        const StateAndSum from = state_and_sum_before(p_, c_, j * S + 1);
        chains[count++] = {from.state.x, from.state.y, 2 * U(from.sum), s * S};
    }
    if (count > 0) run_chains(p_, chains, count, S, top, kept);
    // The state where the next block starts, and that block's first values.
    Chain last = count > 0 ? chains[count - 1] : first;
    kept[ceil_div(block_, kEvery)] = {U(last.x), U(last.y), last.q};
    for (Position i = 0; i < CoarseStream::kPad; ++i) {
        top[block_ + i] = top_of(last.q);
        const Value t = step(p_, last.x, last.y);
        last = {last.y, t, last.q + 2 * U(t), last.at + 1};
    }
}

U CheckpointTopBits::exact(const WrappingState* kept, Position lo, Position k) const {
    if (k < 3) return k == 0 ? 0 : k == 1 ? 2 * U(p_.a0) : 2 * (U(p_.a0) + U(p_.a1));
    const Position i = (k - lo) / kEvery;
    const Position from = lo == 0 && i == 0 ? 2 : lo + i * kEvery;
    Value x = Value(kept[i].x), y = Value(kept[i].y);
    U q = kept[i].sum;
    for (Position at = from + 1; at <= k; ++at) {
        const Value t = step(p_, x, y);
        x = y, y = t;
        q += 2 * U(t);
    }
    return q;
}

}  // namespace morvilan
