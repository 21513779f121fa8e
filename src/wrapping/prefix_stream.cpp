#include "wrapping/prefix_stream.h"

#include <algorithm>

namespace morvilan {

namespace {

using U = std::uint64_t;

constexpr Position kPart = PrefixStream::kBlock / 4;

}  // namespace

PrefixStream::PrefixStream(const Params& p)
    : p_(p), part_(p, kPart), values_(std::make_unique_for_overwrite<U[]>(std::size_t(kBlock))) {}

void PrefixStream::make(Position b) {
    const U A = U(p_.A), B = U(p_.B), C = U(p_.C);
    const Position first = b * kBlock;
    const Position count = std::min(kBlock, p_.n + 1 - first);
    U* out = values_.get();
    // The state at first - 1; block 0 starts with q(0), q(1), q(2), which
    // the step does not make, and its chain with the state at 2.
    WrappingState c0 = b == 0 ? WrappingState{U(p_.a0), U(p_.a1), U(p_.a0) + U(p_.a1)}
                       : first == lo_ + kBlock ? after_
                                               : wrapping_state_at(p_, first - 1);
    lo_ = first;
    auto step = [A, B, C](WrappingState& c, U* o) {
        const U t = A * c.x + B * c.y + C;
        c.x = c.y, c.y = t, c.sum += t;
        *o = 2 * c.sum;
    };
    if (b == 0 || count < kBlock) {
        Position i = 0;
        if (b == 0) {
            const U q[3] = {0, 2 * U(p_.a0), 2 * (U(p_.a0) + U(p_.a1))};
            for (; i < 3 && i < count; ++i) out[i] = q[i];
        }
        for (; i < count; ++i) step(c0, out + i);
        after_ = c0;
        return;
    }
    // Twelve plain locals, not states or arrays, which the compiler would
    // keep in memory, each step then waiting on a store and a load.
    const WrappingState c1 = part_(c0), c2 = part_(c1), c3 = part_(c2);
    U x0 = c0.x, y0 = c0.y, s0 = c0.sum, x1 = c1.x, y1 = c1.y, s1 = c1.sum;
    U x2 = c2.x, y2 = c2.y, s2 = c2.sum, x3 = c3.x, y3 = c3.y, s3 = c3.sum;
    for (Position j = 0; j < kPart; ++j) {
        const U t0 = A * x0 + B * y0 + C, t1 = A * x1 + B * y1 + C;
        const U t2 = A * x2 + B * y2 + C, t3 = A * x3 + B * y3 + C;
        x0 = y0, y0 = t0, s0 += t0, x1 = y1, y1 = t1, s1 += t1;
        x2 = y2, y2 = t2, s2 += t2, x3 = y3, y3 = t3, s3 += t3;
        out[j] = 2 * s0, out[kPart + j] = 2 * s1, out[2 * kPart + j] = 2 * s2, out[3 * kPart + j] = 2 * s3;
    }
    after_ = {x3, y3, s3};
}

}  // namespace morvilan
