// The modular question against counting: every small modulus exhaustively, and
// the 2^64 modulus on random lines whose answer is near enough to count to.
#include <gtest/gtest.h>

#include <random>

#include "periodic/modular_search.h"

using namespace morvilan;

namespace {

std::optional<u128> counted(u128 a, u128 m, u128 lo, u128 hi) {
    for (u128 x = 0; x < m; ++x) {
        const u128 v = a * x % m;
        if (lo <= v && v <= hi) return x;
    }
    return std::nullopt;
}

TEST(LeastMultipleIn, EverySmallModulus) {
    for (u128 m = 2; m <= 40; ++m)
        for (u128 a = 0; a < m; ++a)
            for (u128 lo = 1; lo < m; ++lo)
                for (u128 hi = lo; hi < m; ++hi)
                    ASSERT_EQ(least_multiple_in(a, m, lo, hi), counted(a, m, lo, hi))
                        << "a=" << unsigned(a) << " m=" << unsigned(m) << " [" << unsigned(lo) << ", " << unsigned(hi)
                        << "]";
}

std::optional<std::uint64_t> counted_wrapping(std::uint64_t a, std::uint64_t c, std::uint64_t lo, std::uint64_t hi,
                                              std::uint64_t qmax) {
    for (std::uint64_t q = 0; q <= qmax; ++q) {
        const std::uint64_t v = a * q + c;
        if (lo <= v && v <= hi) return q;
    }
    return std::nullopt;
}

TEST(LeastInInterval, WrappingLinesAgainstCounting) {
    std::mt19937_64 rng(77);
    for (int trial = 0; trial < 20000; ++trial) {
        // Slopes near multiples of 2^64 / k wrap in patterns that take the
        // recursion deep; narrow intervals make hits rare.
        const std::uint64_t k = 1 + rng() % 9;
        const std::uint64_t a = trial % 3 == 0 ? rng() : (~std::uint64_t(0) / k) + rng() % 2001 - 1000;
        const std::uint64_t c = rng();
        const std::uint64_t width = trial % 2 ? rng() >> (rng() % 64) : rng() % 1000;
        const std::uint64_t lo = rng();
        const std::uint64_t hi = lo + width < lo ? ~std::uint64_t(0) : lo + width;
        const std::uint64_t qmax = rng() % 3000;
        ASSERT_EQ(least_in_interval(a, c, lo, hi, qmax), counted_wrapping(a, c, lo, hi, qmax))
            << "a=" << a << " c=" << c << " [" << lo << ", " << hi << "] qmax=" << qmax;
    }
}

TEST(LeastInInterval, EdgesOfTheRange) {
    const std::uint64_t top = ~std::uint64_t(0);
    EXPECT_EQ(least_in_interval(0, 5, 5, 5, 0), 0u);         // already inside
    EXPECT_EQ(least_in_interval(0, 4, 5, 5, 1000), std::nullopt);  // never moves
    EXPECT_EQ(least_in_interval(1, top, 0, 0, 1), 1u);       // wraps to 0
    EXPECT_EQ(least_in_interval(top, 0, top - 2, top - 2, 5), 3u);  // slope -1
    EXPECT_EQ(least_in_interval(2, 1, 0, 0, top), std::nullopt);    // odd values only
    // Far beyond counting: 3q + 2 first wraps to exactly 0 after two turns, q = (2^65 - 2) / 3.
    EXPECT_EQ(least_in_interval(3, 2, 0, 0, top), 12297829382473034410u);
}

}  // namespace
