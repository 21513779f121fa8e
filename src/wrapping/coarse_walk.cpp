/*
 * Sends each call to the AVX-512 walk where the machine has it, else to AVX2 unchecked, so callers
 * ask coarse_walk_available() first.
 */
#include "wrapping/coarse_walk.h"

namespace morvilan {

bool coarse_walk_available() { return coarse_walk_avx512_available() || coarse_walk_avx2_available(); }

void coarse_steps(const Params& p, Value total, CoarseWalk& w, Position last, CoarseStream& column, CoarseStream& row) {
    if (coarse_walk_avx512_available()) return coarse_steps_avx512(p, total, w, last, column, row);
    coarse_steps_avx2(p, total, w, last, column, row);
}

}  // namespace morvilan
