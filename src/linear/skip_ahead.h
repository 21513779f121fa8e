// Places a generator at any position in O(log n): in the fast engine's class the
// step (x, y, 1) -> (y, A*x + B*y + C, 1) is linear modulo m, so k steps are the
// k-th power of a 3x3 matrix, multiplied with 128-bit products.
#pragma once

#include <array>
#include <cstdint>

namespace morvilan {

// Two consecutive terms, both reduced modulo m: x the older, y the newer.
struct State {
    std::uint64_t x, y;
    bool operator==(const State&) const = default;
};

class SkipAhead {
public:
    using Matrix = std::array<std::array<std::uint64_t, 3>, 3>;

    SkipAhead(std::uint64_t A, std::uint64_t B, std::uint64_t C, std::uint64_t m);

    // The step matrix raised to the power k.
    Matrix power(std::uint64_t k) const;
    // The state k steps after s.
    State advance(State s, std::uint64_t k) const;
    State apply(const Matrix& M, State s) const;

private:
    // Up to here every entry and state value is below 2^31, so a sum of three
    // products stays below 2^64.
    static constexpr std::uint64_t kNarrow = std::uint64_t(1) << 31;
    Matrix multiply(const Matrix& a, const Matrix& b) const;
    std::uint64_t m_;
    std::array<Matrix, 64> squares_;  // step^(2^i)
};

}  // namespace morvilan
