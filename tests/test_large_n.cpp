// Sequences longer than 2^31 - 2 terms: positions must be wide enough for the
// search to end and for the answer to be written in full. Billions of terms:
// labelled slow, left out of the sanitizer pass.
#include <gtest/gtest.h>

#include "printing.h"
#include "solve.h"

using namespace morvilan;

namespace {

// Terms 0, 0, 1, 2, 3, ...: term k is k - 2, and the sum of terms 1..k is
// S(k) = (k-2)(k-1)/2. The terms never decrease, so the shortest window is as
// long as the shortest tail that reaches half, and the earliest window of that
// length is the first one whose sum reaches half.
Answer counting_sequence_answer(Value n) {
    __extension__ typedef __int128 Wide;
    auto S = [](Value k) { return k < 2 ? Wide(0) : Wide(k - 2) * (k - 1) / 2; };
    const Wide total = S(n);
    auto reaches = [&](Value l, Value r) { return 2 * (S(r) - S(l - 1)) >= total; };
    Value lo = 1, hi = n;  // the last l whose tail reaches half
    while (lo < hi) {
        const Value mid = lo + (hi - lo + 1) / 2;
        reaches(mid, n) ? lo = mid : hi = mid - 1;
    }
    const Value len = n - lo;
    Value first = 1, last = lo;  // the first l whose window of that length reaches half
    while (first < last) {
        const Value mid = first + (last - first) / 2;
        reaches(mid, mid + len) ? last = mid : first = mid + 1;
    }
    return {first, first + len};
}

TEST(LargeN, CountingSequencePastTwoToThe31) {
    const Value n = 2147483700;
    const Answer want = counting_sequence_answer(n);
    EXPECT_EQ(want, (Answer{1518500288, 2147483700}));
    EXPECT_EQ(solve({n, 0, 0, 0, 1, 1, 1000000000000000000}), want);
}

TEST(LargeN, JustPastTheSignedLimit) {
    const Value n = 2147483647;
    EXPECT_EQ(solve({n, 0, 0, 0, 1, 1, 1000000000000000000}), counting_sequence_answer(n));
}

}  // namespace
