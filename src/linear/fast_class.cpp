#include "linear/fast_class.h"

#include <algorithm>

namespace morvilan {

namespace {
__extension__ typedef unsigned __int128 u128;

u128 dividend_bound(const Params& p, std::uint64_t x) {
    return u128(std::uint64_t(p.A)) * x + u128(std::uint64_t(p.B)) * x + std::uint64_t(p.C);
}
}  // namespace

std::optional<Modulus> linear_step(const Params& p, std::uint64_t largest) {
    if (p.A < 0 || p.B < 0 || p.C < 0 || p.D == 0 || p.D == INT64_MIN) return std::nullopt;
    const std::uint64_t m = magnitude(p.D);
    if (dividend_bound(p, std::max(largest, m - 1)) >= (u128(1) << 63)) return std::nullopt;
    // For m = 1 the quotient is the dividend itself, which the rounding takes
    // exactly only below 2^52.
    const std::uint64_t two52 = std::uint64_t(1) << 52;
    return Modulus{m, m <= two52 && dividend_bound(p, m - 1) < (m >= 2 ? 2 * two52 : two52)};
}

LeadingTerms leading_terms(const Params& p) {
    const Value t3 = step(p, p.a0, p.a1);
    return {t3, step(p, p.a1, t3)};
}

std::optional<Modulus> fast_class(const Params& p) {
    // Down to -2^60 each, a0 + a1 and every sum that holds them stay far from wrapping.
    const Value least = -(Value(1) << 60);
    if (p.n < 2 || p.a0 < least || p.a1 < least) return std::nullopt;
    const LeadingTerms lead = leading_terms(p);
    if (lead.t3 < 0 || lead.t4 < 0) return std::nullopt;
    return linear_step(p, 0);
}

}  // namespace morvilan
