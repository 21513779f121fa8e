// Random inputs whose terms from the fifth on all have one sign: signed
// remainders whose dividends never wrap and always have C's sign, or whose
// multipliers are not negative and whose C and terms 3 and 4 share a sign.
#pragma once

#include <random>

#include "core/params.h"
#include "engine_config.h"

namespace morvilan::testing_support {

// Divisors of about 2^bits in magnitude, of either sign. Two in three: a0 and
// a1 anything (they make terms 3 and 4 of any sign), C past the multipliers'
// reach. The others: multipliers 0 to 4, C within the dividends' room, and
// a0 and a1 drawn until terms 3 and 4 have C's sign (or are 0).
inline Params one_sign_input(std::mt19937_64& rng, Value n, int bits) {
    __extension__ typedef __int128 Wide;
    const Wide top = (Wide(1) << 63) - 1;
    for (;;) {
        const Value m = std::max<Value>(2, Value(rng() >> (64 - bits)) | (Value(1) << (bits - 1)));
        if (rng() % 3 == 0) {
            const Value A = pick(rng, 0, 4), B = pick(rng, 0, 4);
            const Wide room = top - Wide(A + B) * (m - 1);
            if (room < 1) continue;
            const Value sign = rng() % 2 ? 1 : -1;
            const Value C = sign * Value(Wide(rng() >> 1) % std::min<Wide>(room, Wide(m) * 4));
            const Value D = rng() % 2 ? m : -m;
            for (int tries = 0; tries < 64; ++tries) {
                const Params p{n, Value(rng()) >> pick(rng, 0, 63), Value(rng()) >> pick(rng, 0, 63), A, B, C, D};
                const Value t3 = step(p, p.a0, p.a1), t4 = step(p, p.a1, t3);
                if (sign * t3 >= 0 && sign * t4 >= 0) return p;
            }
            continue;
        }
        const Value A = pick(rng, -4, 4), B = pick(rng, -4, 4);
        const Wide moved = Wide(A < 0 ? -A : A) * (m - 1) + Wide(B < 0 ? -B : B) * (m - 1);
        if (2 * moved + 1 >= top) continue;
        // |C| in (moved, top - moved]: mostly near the low end, where the
        // terms spread over [0, m), sometimes anywhere.
        const Wide span = top - 2 * moved;
        const Wide c = moved + 1 + (rng() % 2 ? Wide(rng() % std::uint64_t(std::min<Wide>(span, Wide(m) * 4))) % span
                                                : Wide(rng() >> 1) % span);
        const Value C = rng() % 2 ? Value(c) : -Value(c);
        const Value shift = pick(rng, 0, 63);
        return {n, Value(rng()) >> shift, Value(rng()) >> pick(rng, 0, 63), A, B, C, rng() % 2 ? m : -m};
    }
}

}  // namespace morvilan::testing_support
