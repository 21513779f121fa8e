/*
 * Reaches a distant term and its running sum by repeatedly squaring the one-step matrix, then
 * applying the resulting power to a state once.
 */
#include "wrapping/wrapping_total.h"

#include <array>
#include <cstdint>

namespace morvilan {

namespace {

using Matrix = std::array<std::array<std::uint64_t, 4>, 4>;

// Unsigned products and sums wrap modulo 2^64, as the terms do.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix c{};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j) c[i][j] += a[i][k] * b[k][j];
    return c;
}

// Binary powering: for k = 5 (binary 101) the result takes in base^1 and base^4; k = 0 leaves the
// identity, which changes no state.
Matrix power(Matrix base, std::uint64_t k) {
    Matrix result{};
    for (int i = 0; i < 4; ++i) result[i][i] = 1;
    for (; k > 0; k >>= 1) {
        if (k & 1) result = multiply(result, base);
        base = multiply(base, base);
    }
    return result;
}

// The last row repeats the new term's row plus the old sum, because the new sum already includes
// the new term.
Matrix step_matrix(const Params& p) {
    const std::uint64_t A = std::uint64_t(p.A), B = std::uint64_t(p.B), C = std::uint64_t(p.C);
    return {{{0, 1, 0, 0}, {A, B, C, 0}, {0, 0, 1, 0}, {A, B, C, 1}}};
}

WrappingState apply(const Matrix& M, const WrappingState& s) {
    const std::uint64_t v[4] = {s.x, s.y, 1, s.sum};
    std::uint64_t at[4] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) at[i] += M[i][j] * v[j];
    // at[2] is the constant 1 and is dropped.
    return {at[0], at[1], at[3]};
}

}  // namespace

WrappingState wrapping_state_at(const Params& p, Position k) {
    const std::uint64_t a0 = std::uint64_t(p.a0), a1 = std::uint64_t(p.a1);
    // k = 2 takes no step; a smaller k would wrap to a huge exponent.
    return apply(power(step_matrix(p), std::uint64_t(k - 2)), {a0, a1, a0 + a1});
}

StateJump::StateJump(const Params& p, Position steps) : m_(power(step_matrix(p), std::uint64_t(steps))) {}

WrappingState StateJump::operator()(const WrappingState& s) const { return apply(m_, s); }

Value wrapping_total(const Params& p) {
    // Below n = 2 the totals pass still counts term 2.
    return Value(wrapping_state_at(p, p.n < 2 ? 2 : p.n).sum);
}

}  // namespace morvilan
