// The runs of a segment whose sign pairs have not all met, as four lanes.
// Every run's terms have the same residues modulo m, one chain of them: a
// run's term is the residue, or the residue minus m where its own dividend is
// negative, and that dividend is the residues' dividend less m * (A * sx +
// B * sy) for the run's signs (sx, sy) of its two terms before. So one
// division a term serves all four runs, and a run's step is a subtraction, a
// comparison and its sums; a segment's runs go in one vector, and several
// segments side by side keep the divider busy.
#pragma once

#include <cstdint>

#include "core/params.h"

namespace morvilan {

struct ApartRuns {
    std::uint64_t x, y;  // the residues of the last two terms
    Value prefix[4], trough[4], latePeak[4];
    std::uint64_t sx[4], sy[4];  // all ones where the run's older, newer term is negative
    unsigned alive;              // bit k: lane k is a run of its own (the others stay as they are)
};

struct ApartConstants {
    std::uint64_t A, B, C, m;
};

// The residue after residues x and y, which move on, and the residues'
// dividend, which each lane less its signs' share makes its own: one
// definition for every build, which must agree bit for bit.
struct NextResidue {
    std::uint64_t residue, dividend;
};
inline NextResidue next_residue(const ApartConstants& k, std::uint64_t& x, std::uint64_t& y) {
    // No dividend of residues or of terms wraps (|A|*(m-1) + |B|*(m-1) + |C| < 2^63).
    const std::uint64_t d = k.A * x + k.B * y + k.C;
    const Value q = Value(d) % Value(k.m);
    // A mask, not a branch: the dividend's sign is a coin toss.
    const std::uint64_t residue = std::uint64_t(q) + (k.m & std::uint64_t(q >> 63));
    x = y, y = residue;
    return {residue, d};
}

// Steps from, from + 1, ... of `count` (at most 4) segments side by side,
// until `to`, or until a step after which two live lanes of one segment have
// the same signs: returns the step after the last one made.
Position apart_steps(const ApartConstants& k, ApartRuns* segments, int count, Position from, Position to);

// The same in plain code, and with AVX2, which apart_steps takes where the machine has it.
Position apart_steps_portable(const ApartConstants& k, ApartRuns* segments, int count, Position from, Position to);
bool apart_steps_avx2_available();
Position apart_steps_avx2(const ApartConstants& k, ApartRuns* segments, int count, Position from, Position to);

// Whether two live lanes of a segment have the same signs.
bool lanes_meet(const ApartRuns& s);

}  // namespace morvilan
