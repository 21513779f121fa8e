// The chains of terms against next() itself, from states whose first dividend
// is chosen: at and around each multiple of the divisor, where a quotient by
// comparisons or by a reciprocal goes wrong first, for divisors of every kind
// that picks a chain (the machine's division, the reciprocal with and without
// its 65th bit, comparisons where one multiple lies below 2^63).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "buffered/term_chain.h"

using namespace morvilan;

namespace {

std::vector<Value> dividends_around_multiples(std::uint64_t m, std::mt19937_64& rng) {
    std::vector<Value> at = {0, 1, -1, LLONG_MAX, LLONG_MIN, LLONG_MAX - 1, LLONG_MIN + 1};
    for (std::uint64_t k = 1; k <= 4 && m > 0 && k <= std::uint64_t(LLONG_MAX) / m; ++k)
        for (const std::uint64_t near : {k * m - 1, k * m, k * m + 1}) {
            at.push_back(Value(near));
            at.push_back(Value(0 - near));
        }
    for (int i = 0; i < 50; ++i) at.push_back(Value(rng()));
    return at;
}

TEST(TermChain, EveryChainMakesTheStepsTerms) {
    std::mt19937_64 rng(7);
    const Value divisors[] = {
        0, -1, 64, LLONG_MIN,                                // the machine's division
        1000000007, -7, 12345, -621990369748576810,           // the reciprocal, with and without its 65th bit
        (Value(1) << 62) - 1, -3074457345618258603, (Value(1) << 61) + 1,  // and with two or three multiples below 2^63
        LLONG_MAX, LLONG_MIN + 1, (Value(1) << 62) + 1,       // one multiple below 2^63
        -8143466375845436640,
    };
    for (const Value d : divisors) {
        const Divider divider(d);
        for (const Value B : {Value(1), Value(-3), Value(rng())}) {
            // With A = 1, C = 0 and the newer term 0, the first dividend is
            // the older term; the next one is B times the first term.
            const Params p{0, 0, 0, 1, B, 0, d};
            for (const Value x : dividends_around_multiples(magnitude(d), rng)) {
                Value sx = x, sy = 0;
                with_term_chain(p, divider, {x, 0}, [&](auto& terms) {
                    for (int i = 0; i < 3; ++i) {
                        const Value want = next(p, 3, sx, sy);
                        ASSERT_EQ(terms.next(), want) << "divisor " << d << " B " << B << " from " << x << " term " << i;
                        ASSERT_EQ(terms.state().x, sx);
                        ASSERT_EQ(terms.state().y, sy);
                    }
                });
            }
        }
    }
}

}  // namespace
