// With divisor 0 no remainder is taken, and the step with its running sum,
// (x, y, 1, s) -> (y, A*x + B*y + C, 1, s + A*x + B*y + C), is linear modulo
// 2^64: the totals pass is a power of a 4x4 matrix, O(log n) products.
#pragma once

#include <array>

#include "core/params.h"

namespace morvilan {

// Terms k - 1 and k and the sum of terms 1..k, wrapping, for divisor 0 and k >= 2.
struct WrappingState {
    std::uint64_t x, y, sum;
};
WrappingState wrapping_state_at(const Params& p, Position k);

// One step with its running sum: the state at k + 1 from the one at k.
class WrappingStep {
public:
    explicit WrappingStep(const Params& p) : A_(std::uint64_t(p.A)), B_(std::uint64_t(p.B)), C_(std::uint64_t(p.C)) {}
    void operator()(WrappingState& s) const {
        const std::uint64_t t = A_ * s.x + B_ * s.y + C_;
        s = {s.y, t, s.sum + t};
    }

private:
    std::uint64_t A_, B_, C_;
};

// The state `steps` terms later, by one product with a matrix power made once.
class StateJump {
public:
    StateJump(const Params& p, Position steps);
    WrappingState operator()(const WrappingState& s) const;
    // Row i, column j: state (x, y, 1, sum) from the one before; row 2 is (0, 0, 1, 0).
    const std::array<std::array<std::uint64_t, 4>, 4>& matrix() const { return m_; }

private:
    std::array<std::array<std::uint64_t, 4>, 4> m_;
};

// The totals pass's total (a0 + a1 + terms 3..n, wrapping) for divisor 0.
Value wrapping_total(const Params& p);

}  // namespace morvilan
