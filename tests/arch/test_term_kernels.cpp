// The vector kernels (AVX2, AVX-512), whose remainders are taken in double
// precision, against the portable ones on integer remainders, up to the largest
// dividends they accept; and the AVX2 ones on integers, for divisors past the
// doubles' range, up to dividends just below 2^63.
#include <gtest/gtest.h>

#include <random>

#include "linear/fast_class.h"
#include "linear/term_kernels.h"

using namespace morvilan;

namespace {

struct KernelCase {
    const char* name;
    Recurrence rc;  // every A*x + B*y + C with x, y < m stays below 2^53
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

// 2*kM*(kM-1) + kC = 2^52 - 1, and the same with kM2, kC2 for 2^53 - 1: the
// largest dividends the doubles may see.
const std::uint64_t kM = 47453132, kC = 249057911;
const std::uint64_t kM2 = std::uint64_t(1) << 26, kC2 = (std::uint64_t(1) << 27) - 1;
const std::uint64_t k2To51 = std::uint64_t(1) << 51;
const KernelCase kCases[] = {
    {"typical", {3, 5, 7, 1000000007}},
    {"dividends_up_to_2_to_52", {kM, kM, kC, kM}},
    {"dividends_up_to_2_to_53", {kM2, kM2, kC2, kM2}},
    {"quotients_near_2_to_51_5", {k2To51 - 1, k2To51 - 1, 3, 3}},
    {"modulus_two_dividends_up_to_2_to_53", {1, 1, 4 * k2To51 - 3, 2}},
    {"largest_modulus", {0, 1, 0, std::uint64_t(1) << 52}},
    {"modulus_three", {1, 1, 1, 3}},
    {"modulus_one", {5, 5, 5, 1}},
    {"big_constant", {1, 1, (std::uint64_t(1) << 51), (std::uint64_t(1) << 50) - 1}},
    // Quotients near 2^50, where rounding t / m to the nearest is tightest.
    {"small_modulus_large_dividends", {(std::uint64_t(1) << 50) - 1, (std::uint64_t(1) << 50) - 1, 3, 3}},
};

const char* width_name(KernelWidth w) {
    return w == KernelWidth::avx512 ? "avx512" : w == KernelWidth::avx2 ? "avx2" : "portable";
}

// `kernels` against the portable ones from the same states a and b: block
// sums from sa and sb, prefix sums, and the states they leave.
void expect_sums_agree(const Recurrence& rc, const KernelSet& kernels, State* a, State* b, std::uint64_t* sa,
                       std::uint64_t* sb, Position steps) {
    block_sums_scalar(rc, a, steps, sa);
    kernels.sums(rc, b, steps, sb);
    for (int i = 0; i < kSumLanes; ++i) {
        ASSERT_EQ(a[i], b[i]) << i;
        ASSERT_EQ(sa[i], sb[i]) << i;
    }
}

void expect_prefix_agrees(const Recurrence& rc, const KernelSet& kernels, State* a, State* b, Position steps) {
    std::uint64_t sa[kSumLanes], sb[kSumLanes];
    Value pa[kSumLanes], pb[kSumLanes];
    block_prefix_scalar(rc, a, steps, sa, pa);
    kernels.prefix(rc, b, steps, sb, pb);
    for (int i = 0; i < kSumLanes; ++i) {
        ASSERT_EQ(a[i], b[i]) << i;
        ASSERT_EQ(sa[i], sb[i]) << i;
        ASSERT_EQ(pa[i], pb[i]) << i;
    }
}

// Lanes over made-up stretches (any states and sums exercise the same steps),
// a third with the right edge's terms at m - 1, a fifth idle, moved by
// `kernels` and by the portable ones to the same ends.
void expect_lanes_agree(const Recurrence& rc, const KernelSet& kernels, std::mt19937_64& rng, Value total) {
    const Position n = 100000;
    Lane a[kGroup];
    for (int i = 0; i < kGroup; ++i) {
        const Position l = 3 + Position(rng() % 1000), len = Position(rng() % 300);
        const State right = i % 3 == 0 ? State{rc.m - 1, rc.m - 1} : State{rng() % rc.m, rng() % rc.m};
        a[i] = Lane{{rng() % rc.m, rng() % rc.m}, right, l, l + len, l - 1 + Position(rng() % 50),
                    Value(rng() % 4096), n, 0};
        if (i % 5 == 4) a[i].lend = a[i].l - 1;  // idle lane
    }
    Lane b[kGroup];
    std::copy(a, a + kGroup, b);
    lane_search_scalar(rc, a, n, total);
    kernels.lanes(rc, b, n, total);
    for (int i = 0; i < kGroup; ++i) {
        ASSERT_EQ(a[i].l, b[i].l) << i;
        ASSERT_EQ(a[i].r, b[i].r) << i;
        ASSERT_EQ(a[i].sum, b[i].sum) << i;
        ASSERT_EQ(a[i].bestLen, b[i].bestLen) << i;
        ASSERT_EQ(a[i].bestL, b[i].bestL) << i;
        ASSERT_EQ(a[i].left, b[i].left) << i;
        ASSERT_EQ(a[i].right, b[i].right) << i;
    }
}

class TermKernelTest : public ::testing::TestWithParam<std::tuple<KernelCase, KernelWidth>> {
protected:
    void SetUp() override {
        kernels_ = pick_kernels(rc(), true, std::get<1>(GetParam()));
        if (kernels_.width != std::get<1>(GetParam())) GTEST_SKIP() << "not on this processor";
    }
    const Recurrence& rc() const { return std::get<0>(GetParam()).rc; }
    KernelSet kernels_{};
};

TEST_P(TermKernelTest, CaseIsOneTheDoublesTake) {
    const Recurrence& rc = this->rc();
    const Value d = Value(rc.m);
    const std::optional<Modulus> mod = fast_class({10, 0, 0, Value(rc.A), Value(rc.B), Value(rc.C), d});
    ASSERT_TRUE(mod);
    EXPECT_TRUE(mod->doubles_exact);
}

TEST_P(TermKernelTest, BlockSumsAgree) {
    const Recurrence& rc = this->rc();
    std::mt19937_64 rng(5);
    State a[kSumLanes], b[kSumLanes];
    std::uint64_t sa[kSumLanes], sb[kSumLanes];
    for (int i = 0; i < kSumLanes; ++i) a[i] = b[i] = {rng() % rc.m, rng() % rc.m}, sa[i] = sb[i] = rng() % 1000;
    for (int round = 0; round < 3; ++round)
        ASSERT_NO_FATAL_FAILURE(expect_sums_agree(rc, kernels_, a, b, sa, sb, 1000 + round));
}

TEST_P(TermKernelTest, BlockPrefixAgrees) {
    const Recurrence& rc = this->rc();
    std::mt19937_64 rng(9);
    State a[kSumLanes], b[kSumLanes];
    for (int i = 0; i < kSumLanes; ++i) a[i] = b[i] = {rng() % rc.m, rng() % rc.m};
    for (const Position steps : {Position(1), Position(777)})
        ASSERT_NO_FATAL_FAILURE(expect_prefix_agrees(rc, kernels_, a, b, steps));
}

TEST_P(TermKernelTest, LaneSearchAgrees) {
    const Recurrence& rc = this->rc();
    std::mt19937_64 rng(6);
    for (int trial = 0; trial < 20; ++trial) {
        const Value total = Value(rng() % (std::uint64_t(1) << 20)) * Value(rc.m % 1024 + 1);
        ASSERT_NO_FATAL_FAILURE(expect_lanes_agree(rc, kernels_, rng, total));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TermKernelTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(KernelWidth::avx2, KernelWidth::avx512)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    width_name(std::get<1>(info.param));
                         });

// Divisors the doubles do not hold (past 2^52, or dividends of 2^53 or more):
// the AVX2 kernels on integers, up to A*(m-1) + B*(m-1) + C = 2^63 - 1.
const std::uint64_t k2To33 = std::uint64_t(1) << 33, k2To62 = std::uint64_t(1) << 62, kTop = ~std::uint64_t(0) >> 1;
const KernelCase kIntCases[] = {
    {"divisor_past_2_to_52", {3, 5, 7, 5000000000000000}},
    {"divisor_just_past_2_to_52", {1023, 1024, 12345, (std::uint64_t(1) << 52) + 1}},
    // Quotients near 2^29, the largest these divisors allow.
    {"divisor_just_past_2_to_33", {kTop / 2 / k2To33, kTop / 2 / k2To33, kTop - 2 * (kTop / 2 / k2To33) * k2To33, k2To33 + 1}},
    {"power_of_two_divisor", {1 << 20, 3, 12345, std::uint64_t(1) << 40}},
    // Remainders up to 2m - 1 before the correction, past 2^63.
    {"divisor_past_2_to_62_big_constant", {1, 0, k2To62 - 5, k2To62 + 3}},
    // 2m - 2, whose high half times 2^32 / m rounds to 2 unless the
    // reciprocal is taken a little low: the quotient is 1.
    {"quotient_just_below_two", {1, 1, 0, k2To62 - (std::uint64_t(1) << 32) + 1}},
    {"largest_divisor", {0, 1, 0, kTop}},
    {"largest_divisor_big_constant", {1, 0, 12, kTop - 12}},
    {"dividends_just_below_2_to_63", {1024, 1023, kTop - 2047 * ((std::uint64_t(1) << 52) + 6), (std::uint64_t(1) << 52) + 7}},
};

class IntTermKernelTest : public ::testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override {
        kernels_ = pick_kernels(rc(), false, KernelWidth::avx2);
        if (kernels_.width != KernelWidth::avx2) GTEST_SKIP() << "not on this processor";
    }
    const Recurrence& rc() const { return GetParam().rc; }
    KernelSet kernels_{};
};

TEST_P(IntTermKernelTest, CaseIsOneOnlyTheIntegersTake) {
    const Recurrence& rc = this->rc();
    ASSERT_LE(rc.A * (rc.m - 1) + rc.B * (rc.m - 1), kTop - rc.C);
    const std::optional<Modulus> mod = fast_class({10, 0, 0, Value(rc.A), Value(rc.B), Value(rc.C), Value(rc.m)});
    ASSERT_TRUE(mod);
    EXPECT_FALSE(mod->doubles_exact);
    EXPECT_TRUE(int_kernels_exact(rc.A, rc.B, rc.m));
}

// States of every size, m - 1 among them, so that each dividend's extremes occur.
void random_states(std::mt19937_64& rng, const Recurrence& rc, State* a) {
    for (int i = 0; i < kSumLanes; ++i) {
        a[i] = {rng() % rc.m, rng() % rc.m};
        if (i % 7 == 0) a[i].x = rc.m - 1;
        if (i % 5 == 0) a[i].y = rc.m - 1 - i;
        if (i % 11 == 0) a[i].y = std::uint64_t(i);
    }
}

TEST_P(IntTermKernelTest, BlockSumsAgree) {
    const Recurrence& rc = this->rc();
    std::mt19937_64 rng(15);
    State a[kSumLanes], b[kSumLanes];
    std::uint64_t sa[kSumLanes], sb[kSumLanes];
    random_states(rng, rc, a);
    for (int i = 0; i < kSumLanes; ++i)
        b[i] = a[i], sa[i] = sb[i] = i % 3 == 0 ? kSumCap - rng() % 1000 : rng() % 1000;
    for (const Position steps : {Position(1), Position(300), Position(1001)})
        ASSERT_NO_FATAL_FAILURE(expect_sums_agree(rc, kernels_, a, b, sa, sb, steps));
}

TEST_P(IntTermKernelTest, BlockPrefixAgrees) {
    const Recurrence& rc = this->rc();
    std::mt19937_64 rng(19);
    State a[kSumLanes], b[kSumLanes];
    random_states(rng, rc, a);
    std::copy(a, a + kSumLanes, b);
    for (const Position steps : {Position(1), Position(777)})
        ASSERT_NO_FATAL_FAILURE(expect_prefix_agrees(rc, kernels_, a, b, steps));
}

TEST_P(IntTermKernelTest, LaneSearchAgrees) {
    const Recurrence& rc = this->rc();
    // The engine's lanes only meet window sums below 2^62 (its blocks' bound).
    if (rc.m > (std::uint64_t(1) << 58)) GTEST_SKIP() << "sums past what the lanes meet";
    std::mt19937_64 rng(26);
    // Totals of every size the class meets.
    for (int trial = 0; trial < 20; ++trial)
        ASSERT_NO_FATAL_FAILURE(expect_lanes_agree(rc, kernels_, rng, Value(rng() >> (3 + trial % 40))));
}

INSTANTIATE_TEST_SUITE_P(Table, IntTermKernelTest, ::testing::ValuesIn(kIntCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random steps of the class past the doubles' range: divisors of 2^34 to 2^63
// and the largest multipliers and constants each allows.
TEST(IntTermKernels, AgreeOnRandomSteps) {
    if (pick_kernels({3, 5, 7, std::uint64_t(1) << 60}, false, KernelWidth::avx2).width != KernelWidth::avx2)
        GTEST_SKIP() << "not on this processor";
    std::mt19937_64 rng(23);
    for (int trial = 0; trial < 400; ++trial) {
        const int bits = 34 + trial % 30;
        const std::uint64_t m = (std::uint64_t(1) << (bits - 1)) + rng() % (std::uint64_t(1) << (bits - 1));
        const std::uint64_t most = kTop / (m - 1);  // the largest A + B
        const std::uint64_t ab = trial % 3 == 0 ? most : 1 + rng() % most;
        const std::uint64_t A = rng() % (ab + 1), B = ab - A;
        const std::uint64_t room = kTop - ab * (m - 1);
        const std::uint64_t C = trial % 4 == 0 ? room : rng() % (room + 1);
        const Recurrence rc{A, B, C, m};
        const KernelSet kernels = pick_kernels(rc, false, KernelWidth::avx2);
        ASSERT_EQ(kernels.width, KernelWidth::avx2) << m;
        State a[kSumLanes], b[kSumLanes];
        random_states(rng, rc, a);
        std::copy(a, a + kSumLanes, b);
        SCOPED_TRACE(testing::Message() << "A " << A << " B " << B << " C " << C << " m " << m);
        ASSERT_NO_FATAL_FAILURE(expect_prefix_agrees(rc, kernels, a, b, 40));
    }
}

// Below 2^34 or with a multiplier past 2^32 the integers are not taken.
TEST(IntTermKernels, NotTakenWhereTheyWouldNotBeExact) {
    EXPECT_FALSE(int_kernels_exact(3, 5, k2To33));
    EXPECT_FALSE(int_kernels_exact(std::uint64_t(1) << 32, 0, k2To33 + 1));
    EXPECT_EQ(pick_kernels({1 << 20, 1 << 20, 0, 1 << 30}, false, KernelWidth::avx2).width, KernelWidth::portable);
    EXPECT_EQ(pick_kernels({3, 5, 7, std::uint64_t(1) << 60}, false, KernelWidth::portable).width,
              KernelWidth::portable);
}

}  // namespace
