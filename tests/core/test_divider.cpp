// The remainder by a product against the machine's own, rem(), on divisors of
// every size and kind and on the dividends where a reciprocal goes wrong
// first: the extremes, and multiples of the divisor and their neighbours.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "core/divider.h"

using namespace morvilan;

namespace {

// Multiples of d near 0 and near both ends of the range, each with its neighbours.
std::vector<Value> dividends_for(Value d, std::mt19937_64& rng) {
    std::vector<Value> t = {0, 1, -1, 2, -2, LLONG_MAX, LLONG_MIN, LLONG_MAX - 1, LLONG_MIN + 1};
    const std::uint64_t m = magnitude(d);
    if (m >= 2) {
        const std::uint64_t top = std::uint64_t(LLONG_MAX) / m;  // the largest multiple's quotient
        for (const std::uint64_t q : {std::uint64_t(1), std::uint64_t(2), top, top - 1, top / 2}) {
            const std::uint64_t multiple = q * m;
            for (const std::uint64_t at : {multiple - 1, multiple, multiple + 1}) {
                t.push_back(Value(at));
                t.push_back(Value(0 - at));
            }
        }
    }
    for (int i = 0; i < 2000; ++i) t.push_back(Value(rng()));
    for (int i = 0; i < 200; ++i) t.push_back(Value(rng() >> (rng() % 64)) * (i % 2 ? 1 : -1));
    return t;
}

TEST(Divider, RemainderIsTheMachinesForEveryDividend) {
    std::mt19937_64 rng(11);
    std::vector<Value> divisors = {0,          1,         -1,        2,         -2,          3,          -3,
                                   5,          7,         -7,        10,        1000000007,  -1000000007,
                                   999999937,  1 << 30,   (1 << 30) + 1,        LLONG_MAX,   LLONG_MIN,
                                   LLONG_MIN + 1,         LLONG_MAX - 1,        Value(1) << 62,
                                   (Value(1) << 62) + 1,  (Value(1) << 62) - 1, -621990369748576810};
    // Random divisors of every length, both signs.
    for (int bits = 2; bits <= 63; ++bits)
        for (int i = 0; i < 4; ++i) {
            const Value d = Value(rng() >> (64 - bits)) | (Value(1) << (bits - 1));
            divisors.push_back(i % 2 ? d : -d);
        }
    for (const Value d : divisors) {
        const Divider divider(d);
        for (const Value t : dividends_for(d, rng)) ASSERT_EQ(divider.rem(t), rem(t, d)) << t << " rem " << d;
    }
}

TEST(Divider, TakesTheProductExceptWhereTheMachineIsAsQuick) {
    // Divisors 0 and +-1 give the dividend or 0, powers of two a shift, both
    // through rem(); every other one a product.
    for (const Value d : {Value(0), Value(1), Value(-1), Value(2), Value(-2), Value(64), Value(LLONG_MIN), Value(1) << 62})
        EXPECT_FALSE(Divider(d).by_product()) << d;
    for (const Value d : {Value(3), Value(-3), Value(6), Value(1000000007), Value(LLONG_MAX), Value(LLONG_MIN + 1)})
        EXPECT_TRUE(Divider(d).by_product()) << d;
}

}  // namespace
