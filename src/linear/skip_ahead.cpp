/*
 * Jumps a state many terms ahead by modular matrix powers. The constructor fills a table of
 * repeated squarings of the one-term step, and power and advance combine the entries picked by the
 * set bits of k. For one state advance is cheaper, as it multiplies matrices by a vector; a matrix
 * from power pays off when apply reuses the same jump.
 */
#include "linear/skip_ahead.h"

namespace morvilan {

namespace {
__extension__ typedef unsigned __int128 u128;

SkipAhead::Matrix identity() {
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}
}  // namespace

SkipAhead::SkipAhead(std::uint64_t A, std::uint64_t B, std::uint64_t C, std::uint64_t m) : m_(m) {
    // Entries must stay below m, and modulo 1 even the constant 1 is 0.
    const std::uint64_t one = m == 1 ? 0 : 1;
    squares_[0] = {{{0, one, 0}, {A % m, B % m, C % m}, {0, 0, one}}};
    for (std::size_t i = 1; i < squares_.size(); ++i) squares_[i] = multiply(squares_[i - 1], squares_[i - 1]);
}

SkipAhead::Matrix SkipAhead::multiply(const Matrix& a, const Matrix& b) const {
    Matrix c{};
    if (m_ <= kNarrow) {
        // Three products below 2^62 each: one 64-bit remainder, not a 128-bit
        // one (a library call that took most of the engine's set-up).
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c[i][j] = (a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j]) % m_;
        return c;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Each product is below m^2 < 2^126, so three of them fit in 128 bits.
            const u128 s = u128(a[i][0]) * b[0][j] + u128(a[i][1]) * b[1][j] + u128(a[i][2]) * b[2][j];
            c[i][j] = std::uint64_t(s % m_);
        }
    return c;
}

SkipAhead::Matrix SkipAhead::power(std::uint64_t k) const {
    Matrix r = identity();
    if (m_ == 1) r = Matrix{};
    // For k = 5 this takes squares_[0] and squares_[2]; powers of one matrix commute, so their
    // order is free.
    for (std::size_t i = 0; k; ++i, k >>= 1)
        if (k & 1) r = multiply(r, squares_[i]);
    return r;
}

State SkipAhead::apply(const Matrix& M, State s) const {
    if (m_ <= kNarrow)
        return {(M[0][0] * s.x + M[0][1] * s.y + M[0][2]) % m_, (M[1][0] * s.x + M[1][1] * s.y + M[1][2]) % m_};
    // The vector's third component is 1, so the constant column is added unmultiplied.
    const u128 x = u128(M[0][0]) * s.x + u128(M[0][1]) * s.y + M[0][2];
    const u128 y = u128(M[1][0]) * s.x + u128(M[1][1]) * s.y + M[1][2];
    return {std::uint64_t(x % m_), std::uint64_t(y % m_)};
}

State SkipAhead::advance(State s, std::uint64_t k) const {
    for (std::size_t i = 0; k; ++i, k >>= 1)
        if (k & 1) s = apply(squares_[i], s);
    return s;
}

}  // namespace morvilan
