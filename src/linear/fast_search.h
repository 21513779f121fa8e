// The fast engine. Where every term from 3 on follows (A*x + B*y + C) mod |D|
// without wrapping and no window sum can wrap when doubled, the answer is the
// earliest of the shortest windows whose doubled sum reaches the total (or (n, 0)
// when every term is 0), apart from the first left edges, where a0 or a1 may be
// negative and the reference's own walk is followed. This engine finds it in
// parallel from block sums, walking only the blocks whose bounds could beat the
// best window.
#pragma once

#include <optional>

#include "core/params.h"
#include "linear/term_kernels.h"

namespace morvilan {

struct FastOptions {
    int threads = 0;                  // 0: the CPUs this process may run on (one for small n)
    Position maxBlocks = 1 << 20;     // checkpoints: at most this many blocks
    Position minBlock = 64;           // and no block shorter than this (nor than 4)
    bool allowAvx2 = true;            // false: the portable kernels only; true: vectors up to `widest`
    Position rootDivisor = 20;        // nor shorter than sqrt(n) / this
    KernelWidth widest = KernelWidth::avx512;
    // The candidate blocks are cut again into sub-blocks of F / subDivisor
    // terms (at least minSubBlock), whose sums bound the windows more tightly.
    Position subDivisor = 32;
    Position minSubBlock = 16;
    Position runBlocks = 64;          // candidate blocks in a row that share their sub-block sums
};

// The answer, or nothing when the input is outside the class (then the
// reference engine's answer is the one to give).
std::optional<Answer> fast_search(const Params& p, const FastOptions& options = {});

// Whether the engine is worth trying with its default options: in its class,
// and not where each term costs it an integer division (a modulus past 2^52)
// on one thread. There, in sweeps at n = 10^5 to 2*10^6, the buffered engine
// was faster on average and never slower than the reference's steps, and this
// one ran at 0.7 to 0.9 times their speed on some inputs. Nor for a modulus
// of 1, nor below 4096 terms, where the reference's steps are about as fast
// (and faster in the machine's slow spells).
bool fast_search_worth_trying(const Params& p);

}  // namespace morvilan
