// The engine for sequences that repeat within a short stretch: the same answer as
// the reference steps, in time that grows with the period, not with n.
// The walk's whole state at a left edge l is its right edge r. In the repeating
// part, once (l + period, r + period) follows from (l, r), every later period
// repeats that one and brings no record (a record needs a strictly shorter
// window), so the walk jumps by whole periods to where the right edge nears n.
// Long runs of one edge (the first right edge, a right edge that stays put while
// the left one moves, the last stretch once the right edge is at n) are answered
// by period arithmetic: per phase, one modular question on the count of periods.
#pragma once

#include <cstdint>
#include <optional>

#include "core/params.h"

namespace morvilan {

struct PeriodicOptions {
    Position minLength = Position(1) << 16;  // shorter sequences are left to the linear engines
    Position minRepeats = 256;               // as are those whose repeating stretch fits fewer times in n
    std::uint64_t detectDivisor = 2048;      // cycle detection takes at most n / this steps; 0: up to 4n
    Position longRun = -1;                   // steps of one edge in a row before period arithmetic; -1: two periods
    bool budgeted = true;                    // give up when the walk has not settled within 64 periods' work
};

// The answer, or nothing when the sequence does not repeat soon enough (then
// another engine's answer is the one to give).
std::optional<Answer> periodic_search(const Params& p, const PeriodicOptions& options = {});

}  // namespace morvilan
