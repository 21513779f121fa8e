// The least q in a range for which the wrapping linear value a*q + c lands in an
// interval: the question "which whole-period count first makes this sum reach"
// when sums wrap modulo 2^64. Answered in O(log) steps, Euclid-like.
#pragma once

#include <cstdint>
#include <optional>

namespace morvilan {

// The least q in [0, qmax] with (a*q + c) mod 2^64 in [lo, hi] (lo <= hi), if any.
std::optional<std::uint64_t> least_in_interval(std::uint64_t a, std::uint64_t c, std::uint64_t lo, std::uint64_t hi,
                                               std::uint64_t qmax);

// The least x >= 0 with (a*x) mod m in [lo, hi], for 0 < lo <= hi < m and a < m
// (m up to 2^64), if any; the answer is below m. Exposed for tests.
__extension__ typedef unsigned __int128 u128;
std::optional<u128> least_multiple_in(u128 a, u128 m, u128 lo, u128 hi);

}  // namespace morvilan
