// The parameter set and the term generator.
// term 1 = a0, term 2 = a1, term k = (A*term(k-2) + B*term(k-1) + C) rem D, wrapping mod 2^64.
#pragma once

#include <cstdint>

namespace morvilan {

using Value = std::int64_t;
// Positions are 64-bit so that the loops also end when n is 2^31 - 1 or more.
using Position = std::int64_t;

struct Params {
    Value n = 0, a0 = 0, a1 = 0, A = 0, B = 0, C = 0, D = 0;
};

struct Answer {
    Position bestL = 1;
    Position bestR = 0;
    bool operator==(const Answer&) const = default;
};

// Wrapping arithmetic on values, done on unsigned 64-bit words and converted back.
inline Value wrap_add(Value a, Value b) {
    return static_cast<Value>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline Value wrap_sub(Value a, Value b) {
    return static_cast<Value>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline Value wrap_mul(Value a, Value b) {
    return static_cast<Value>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// |v| as an unsigned word, the most negative value included.
inline std::uint64_t magnitude(Value v) {
    return v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
}

// a / b rounded up, for a >= 0 and b > 0, without the overflow of (a + b - 1) / b.
inline Position ceil_div(Position a, Position b) {
    return a / b + (a % b != 0);
}

// The last position of piece j when 1..n is cut into pieces of `size`.
inline Position piece_end(Position j, Position size, Position n) {
    return j * size >= n - size ? n : (j + 1) * size;
}

// Remainder of the division that truncates toward zero. The two divisors the
// machine traps on get the answers that never crash: by 0 the dividend stays,
// by -1 it is always 0 (the most negative value included).
inline Value rem(Value t, Value d) {
    if (d == 0) return t;
    if (d == -1) return 0;
    return t % d;
}

inline Value step(const Params& p, Value x, Value y) {
    return rem(wrap_add(wrap_add(wrap_mul(p.A, x), wrap_mul(p.B, y)), p.C), p.D);
}

// Returns the term for position i and advances the caller's state (x, y).
// Positions 1 and 2 return a0 and a1 and leave the state as it is; any other
// i, 0 and negatives included, advances it by one term.
inline Value next(const Params& p, Position i, Value& x, Value& y) {
    if (i == 1) return p.a0;
    if (i == 2) return p.a1;
    const Value r = step(p, x, y);
    x = y;
    y = r;
    return r;
}

}  // namespace morvilan
