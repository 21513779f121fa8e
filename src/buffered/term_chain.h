// One chain of terms, each waiting on the one before: the totals pass, and a
// stream's block of one segment. Its pace is the latency from one term's
// dividend to the next one's, so each way of taking the remainder keeps what
// it can off that path.
#pragma once

#include <cstdint>

#include "buffered/checkpoints.h"
#include "core/divider.h"
#include "core/params.h"

namespace morvilan {

// By the machine's division: the step's A*x + C is made a term early, from
// the state's older term, so that only B*y and one addition stand between one
// division and the next.
class DividedTerms {
public:
    DividedTerms(const Params& p, const Divider&, PlainState s)
        : p_(p), x_(s.x), y_(s.y), early_(std::uint64_t(p.A) * std::uint64_t(x_) + std::uint64_t(p.C)) {}
    PlainState state() const { return {x_, y_}; }
    Value next() {
        const Value t = rem(Value(early_ + std::uint64_t(p_.B) * std::uint64_t(y_)), p_.D);
        x_ = y_, y_ = t;
        early_ = std::uint64_t(p_.A) * std::uint64_t(x_) + std::uint64_t(p_.C);
        return t;
    }

private:
    const Params& p_;
    Value x_, y_;
    std::uint64_t early_;
};

// What the two chains below hold: the constants, the state, and the next
// term's dividend instead of the term, which makes the next dividend by the
// term's remainder without waiting on the term itself.
class DividendChain {
public:
    PlainState state() const { return {x_, y_}; }

protected:
    DividendChain(const Params& p, PlainState s)
        : A_(std::uint64_t(p.A)), B_(std::uint64_t(p.B)), C_(std::uint64_t(p.C)), x_(s.x), y_(s.y),
          dividend_(A_ * std::uint64_t(x_) + B_ * std::uint64_t(y_) + C_) {}
    // A*x + C + B*dividend: the next dividend before the share of the quotient.
    std::uint64_t beside() const { return A_ * std::uint64_t(y_) + C_ + B_ * dividend_; }
    // Takes term t, the next dividend given; returns t.
    Value take(Value t, std::uint64_t nextDividend) {
        x_ = y_, y_ = t, dividend_ = nextDividend;
        return t;
    }

    std::uint64_t A_, B_, C_;
    Value x_, y_;
    std::uint64_t dividend_;
};

// By the divisor's reciprocal (divider.by_product(), Adds as its adds()):
// with q the quotient and m = |D|, the term is dividend - m*q, so the next
// dividend, A*x + C + B*term, is A*x + C + B*dividend less (B*m)*q, all
// wrapping. Between one dividend and the next there are then the
// reciprocal's product, a shift, and one product with one subtraction; the
// quotient's sign and everything else are made beside them. Here that took
// 4.1 to 4.6 ns a term where the division took 5.6 to 7.5 (small divisors
// the longest).
template <bool Adds>
class ReciprocalTerms : public DividendChain {
public:
    ReciprocalTerms(const Params& p, const Divider& d, PlainState s)
        : DividendChain(p, s), d_(d), Bm_(B_ * d.magnitude()) {}
    Value next() {
        using U = std::uint64_t;
        const U sign = dividend_ >> 63;
        const U rest = beside() - (Bm_ & (0 - sign));
        const U q = d_.quotient_but_sign<Adds>(dividend_);
        return take(Value(dividend_ - d_.magnitude() * (q + sign)), rest - Bm_ * q);
    }

private:
    const Divider& d_;
    std::uint64_t Bm_;
};

// By comparisons, for a divisor above 2^62, as half of all 64-bit divisors
// are: its only multiple below 2^63 is m itself, so the quotient is -1, 0 or
// 1, and the dividend is compared with m and -m at once; each comparison's
// mask takes m from the term and B*m from the next dividend, or gives them.
// Between one dividend and the next there are then a comparison, a mask, an
// AND and two subtractions: 3.1 to 3.4 ns a term here against 3.9 to 4.1 by
// the reciprocal. (Conditional moves, which the compiler makes branches, or
// masks for two or three multiples were slower than the reciprocal on some
// divisors.)
class OneMultipleTerms : public DividendChain {
public:
    OneMultipleTerms(const Params& p, const Divider& d, PlainState s)
        : DividendChain(p, s), m_(d.magnitude()), Bm_(B_ * m_) {}
    Value next() {
        using U = std::uint64_t;
        const Value at = Value(dividend_);
        const U up = 0 - U(at >= Value(m_)), down = 0 - U(at <= -Value(m_));  // quotient 1, -1
        return take(Value(dividend_ - (m_ & up) + (m_ & down)), beside() - (Bm_ & up) + (Bm_ & down));
    }

private:
    std::uint64_t m_, Bm_;
};

// f(terms) with the chain that suits the divisor, from state s.
template <class F>
decltype(auto) with_term_chain(const Params& p, const Divider& d, PlainState s, F&& f) {
    auto with = [&]<class Terms>() -> decltype(auto) {
        Terms terms(p, d, s);
        return f(terms);
    };
    if (!d.by_product()) return with.template operator()<DividedTerms>();
    if (d.magnitude() > std::uint64_t(1) << 62) return with.template operator()<OneMultipleTerms>();
    if (d.adds()) return with.template operator()<ReciprocalTerms<true>>();
    return with.template operator()<ReciprocalTerms<false>>();
}

}  // namespace morvilan
