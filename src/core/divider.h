// The remainder of the division that truncates toward zero by one divisor,
// fixed for a run, as rem() takes it, by a product with a precomputed
// reciprocal instead of the machine's division. A chain of terms, each one's
// dividend waiting on the last one's remainder, can then keep part of the
// work off its path (see term_chain.h). Term by term, or chains side by
// side, it was no faster here than the division: the machine's divider is
// quick on small quotients, and as busy as the multiplier on several chains.
//
// For |d| >= 3 and not a power of two, the quotient of t by |d|, truncated,
// is the high word of t * M (a 65-bit M where `adds`: t is added to it)
// shifted right by s, plus 1 where t is negative; the remainder is t less
// |d| times that quotient (its sign is t's, whatever d's). Other divisors
// take rem() itself.
#pragma once

#include <cstdint>

#include "core/params.h"

namespace morvilan {

class Divider {
public:
    explicit Divider(Value d) : d_(d), magnitude_(morvilan::magnitude(d)) {
        byProduct_ = magnitude_ >= 3 && (magnitude_ & (magnitude_ - 1)) != 0;
        if (byProduct_) set_reciprocal();
    }

    bool by_product() const { return byProduct_; }
    // Whether the reciprocal has 65 bits (see above); by_product() only.
    bool adds() const { return adds_; }
    std::uint64_t magnitude() const { return magnitude_; }

    // The quotient of t by |d|, truncated, less the 1 it takes where t is
    // negative: apart, so that a chain can take that sign off its path.
    // by_product() only, with Adds as adds().
    template <bool Adds>
    std::uint64_t quotient_but_sign(std::uint64_t t) const {
        __extension__ typedef __int128 Wide;
        std::uint64_t high = std::uint64_t((Wide(Value(t)) * Wide(reciprocal_)) >> 64);
        if (Adds) high += t;  // exact: the 65-bit product's high word fits
        return std::uint64_t(Value(high) >> shift_);
    }

    // rem(t, d), for every t and d.
    Value rem(Value t) const {
        if (!byProduct_) return morvilan::rem(t, d_);
        const std::uint64_t u = std::uint64_t(t);
        const std::uint64_t q = (adds_ ? quotient_but_sign<true>(u) : quotient_but_sign<false>(u)) + (u >> 63);
        return Value(u - magnitude_ * q);
    }

private:
    // The least reciprocal and shift that give every 64-bit dividend's
    // quotient: the iteration of Granlund and Montgomery's method for signed
    // division by a positive constant.
    void set_reciprocal() {
        const std::uint64_t half = std::uint64_t(1) << 63, m = magnitude_;
        const std::uint64_t anc = half - 1 - half % m;  // the largest dividend below 2^63 of remainder m - 1
        int p = 63;
        std::uint64_t q1 = half / anc, r1 = half - q1 * anc, q2 = half / m, r2 = half - q2 * m, delta;
        do {
            ++p;
            q1 *= 2, r1 *= 2;
            if (r1 >= anc) ++q1, r1 -= anc;
            q2 *= 2, r2 *= 2;
            if (r2 >= m) ++q2, r2 -= m;
            delta = m - r2;
        } while (q1 < delta || (q1 == delta && r1 == 0));
        reciprocal_ = Value(q2 + 1);
        adds_ = reciprocal_ < 0;
        shift_ = p - 64;
    }

    Value d_;
    std::uint64_t magnitude_;
    bool byProduct_ = false, adds_ = false;
    Value reciprocal_ = 0;
    int shift_ = 0;
};

}  // namespace morvilan
