#include "periodic/modular_search.h"

namespace morvilan {

// If no multiple of a lies in [lo, hi] without wrapping, every solution x wraps
// y = floor(a*x / m) times, and y is itself the least solution of
// (m*y) mod a in [(-hi) mod a, (-lo) mod a]: the same question on (a, m mod a).
// The least y gives the least x, since y grows with x.
std::optional<u128> least_multiple_in(u128 a, u128 m, u128 lo, u128 hi) {
    if (a == 0) return std::nullopt;
    const u128 x = (lo + a - 1) / a;
    if (a * x <= hi) return x;
    // [lo, hi] holds no multiple of a, so it is shorter than a and neither end
    // is a multiple: the interval below is proper and does not hold 0.
    const std::optional<u128> y = least_multiple_in(m % a, a, a - hi % a, a - lo % a);
    if (!y) return std::nullopt;
    return (lo + m * *y + a - 1) / a;
}

std::optional<std::uint64_t> least_in_interval(std::uint64_t a, std::uint64_t c, std::uint64_t lo, std::uint64_t hi,
                                               std::uint64_t qmax) {
    if (c - lo <= hi - lo) return 0;
    // a*q must land in [lo - c, hi - c] modulo 2^64, an interval that does not hold 0.
    const std::optional<u128> q = least_multiple_in(a, u128(1) << 64, std::uint64_t(lo - c), std::uint64_t(hi - c));
    if (!q || *q > qmax) return std::nullopt;
    return std::uint64_t(*q);
}

}  // namespace morvilan
