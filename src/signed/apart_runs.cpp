/*
 * Steps several segments' four-lane runs together, term by term, in plain code or with AVX2. The
 * loop stops after any step that leaves two live lanes of a segment alike, so the caller can
 * retire one and call again from the returned step.
 */
#include "signed/apart_runs.h"

namespace morvilan {

namespace {

using U = std::uint64_t;

void step_lanes(const ApartConstants& k, ApartRuns& s) {
    const NextResidue next = next_residue(k, s.x, s.y);
    const U nonzero = U(0) - U(next.residue != 0);  // a residue of 0 is the term 0, of sign +
    for (int lane = 0; lane < 4; ++lane) {
        // With A = B = 1, C = 0, m = 10 and residues 7 and 8, the lane of terms -3 and -2 gets 15
        // - 20 = -5, so its term is 5 - 10.
        const U dividend = next.dividend - ((k.m * k.A) & s.sx[lane]) - ((k.m * k.B) & s.sy[lane]);
        const U negative = (U(0) - U(Value(dividend) < 0)) & nonzero;
        s.sx[lane] = s.sy[lane], s.sy[lane] = negative;
        // A lane that has met keeps its sums from that step; its signs may move on, since
        // lanes_meet skips it.
        if (!(s.alive >> lane & 1u)) continue;
        s.prefix[lane] = wrap_add(s.prefix[lane], Value(next.residue - (k.m & negative)));
        if (s.prefix[lane] < s.trough[lane]) s.trough[lane] = s.prefix[lane];
        if (s.prefix[lane] > s.latePeak[lane]) s.latePeak[lane] = s.prefix[lane];
    }
}

}  // namespace

bool lanes_meet(const ApartRuns& s) {
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            if ((s.alive >> a & 1u) && (s.alive >> b & 1u) && s.sx[a] == s.sx[b] && s.sy[a] == s.sy[b]) return true;
    return false;
}

Position apart_steps_portable(const ApartConstants& k, ApartRuns* segments, int count, Position from, Position to) {
    for (Position t = from; t < to; ++t) {
        bool meet = false;
        for (int g = 0; g < count; ++g) {
            step_lanes(k, segments[g]);
            // No early exit here: every segment must finish step t before returning.
            meet = meet || lanes_meet(segments[g]);
        }
        if (meet) return t + 1;
    }
    return to;
}

Position apart_steps(const ApartConstants& k, ApartRuns* segments, int count, Position from, Position to) {
    static const bool avx2 = apart_steps_avx2_available();
    return avx2 ? apart_steps_avx2(k, segments, count, from, to) : apart_steps_portable(k, segments, count, from, to);
}

}  // namespace morvilan
