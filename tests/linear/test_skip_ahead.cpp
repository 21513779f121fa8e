// Placing a generator by matrix powers lands where stepping one term at a time does.
#include <gtest/gtest.h>

#include <random>

#include "linear/skip_ahead.h"
#include "linear/term_kernels.h"

using namespace morvilan;

namespace {

struct JumpCase {
    const char* name;
    std::uint64_t A, B, C, m;
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

const JumpCase kCases[] = {
    {"small", 3, 5, 7, 1000000007},
    {"modulus_one", 3, 5, 7, 1},
    {"modulus_two", 1, 1, 1, 2},
    {"large_modulus", 1, 2, 12345, (std::uint64_t(1) << 61) - 1},
    {"zero_multipliers", 0, 0, 9, 97},
    {"constants_above_modulus", 1000, 2000, 3000, 7},
    // The largest modulus whose products take 64-bit arithmetic, and one whose
    // sums of three products would wrap there.
    {"largest_narrow_modulus", (1u << 31) - 1, (1u << 31) - 2, (1u << 31) - 3, std::uint64_t(1) << 31},
    {"modulus_below_2_to_32", 3, 5, 7, 4294967291u},
};

class SkipAheadTest : public ::testing::TestWithParam<JumpCase> {};

TEST_P(SkipAheadTest, AdvanceMatchesStepping) {
    const JumpCase& c = GetParam();
    const SkipAhead skip(c.A, c.B, c.C, c.m);
    const Recurrence rc{c.A % c.m, c.B % c.m, c.C % c.m, c.m};
    std::mt19937_64 rng(9);
    for (int trial = 0; trial < 20; ++trial) {
        State start{rng() % c.m, rng() % c.m};
        State walked = start;
        std::uint64_t done = 0;
        for (std::uint64_t k : {0, 1, 2, 3, 10, 64, 1000, 4097}) {
            for (; done < k; ++done) walked = rc.advance(walked);
            EXPECT_EQ(skip.advance(start, k), walked) << k;
            EXPECT_EQ(skip.apply(skip.power(k), start), walked) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SkipAheadTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
