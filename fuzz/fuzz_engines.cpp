// libFuzzer target: arbitrary parameter sets with a small n, fed to every engine;
// any answer that differs from the reference steps aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "buffered/buffered_search.h"
#include "buffered/checkpoints.h"
#include "signed/signed_checkpoints.h"
#include "signed/one_sign_checkpoints.h"
#include "buffered/one_sign_walk.h"
#include "linear/fast_search.h"
#include "wrapping/wrapping_total.h"
#include "wrapping/wrapping_walk.h"
#include "periodic/periodic_search.h"
#include "core/plain_search.h"
#include "solve.h"

using namespace morvilan;

namespace {

// Reads the next 8 bytes as a value; a set bit of `small` folds it into
// -4..60, where the interesting inputs (the fast engine's class, ties, zeros) are.
Value take(const std::uint8_t*& data, std::size_t& size, bool small) {
    std::uint64_t raw = 0;
    const std::size_t k = size < 8 ? size : 8;
    std::memcpy(&raw, data, k);
    data += k;
    size -= k;
    return small ? Value(raw % 65) - 4 : Value(raw);
}

void check(const std::optional<Answer>& got, const Answer& want) {
    if (got && !(*got == want)) std::abort();
}

// Checkpoints from sign pairs against the totals pass: the same states and
// sums, small only where every prefix sum is, and there (where no sum wraps
// and peaks compare) peaks no lower than the pass's.
void check_sign_pairs(const Params& p, Position segment, int threads) {
    const std::optional<Checkpoints> signs = signed_checkpoints(p, segment, threads, false);
    if (!signs) return;
    const Checkpoints plain = totals_with_checkpoints(p, segment);
    if (signs->total != plain.total || (signs->small && !plain.small)) std::abort();
    for (std::size_t j = 0; j < plain.at.size(); ++j)
        if (signs->at[j].prefix != plain.at[j].prefix || signs->at[j].state.x != plain.at[j].state.x ||
            signs->at[j].state.y != plain.at[j].state.y || (plain.small && signs->at[j].peak < plain.at[j].peak))
            std::abort();
}

// Where every term from the fifth on has one sign: its checkpoints against the
// totals pass (their exact sums wrapped are the pass's prefix sums), and the
// walk in bands from left edge 1 on `threads` threads.
void check_one_sign(const Params& p, const Answer& want, int threads) {
    if (one_sign_of_terms(p) == 0 || p.n < 5) return;
    const std::optional<OneSignCheckpoints> c = one_sign_checkpoints(p, 8, threads);
    if (!c) std::abort();
    const Checkpoints plain = totals_with_checkpoints(p, 8);
    if (c->c.total != plain.total || Value(std::uint64_t(c->exact.back())) != plain.total) std::abort();
    for (std::size_t j = 0; j < plain.at.size(); ++j)
        if (c->c.at[j].prefix != plain.at[j].prefix || Value(std::uint64_t(c->exact[j])) != plain.at[j].prefix ||
            c->c.at[j].state.x != plain.at[j].state.x || c->c.at[j].state.y != plain.at[j].state.y)
            std::abort();
    check(one_sign_walk(p, *c, {1, 0, 0}, 8 * threads, threads), want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t small = data[0];
    const std::size_t n = 2 + data[1] % 255 + (data[1] >= 250 ? 2000 : 0);
    data += 2;
    size -= 2;
    Params p;
    p.n = Value(n);
    p.a0 = take(data, size, small & 1);
    p.a1 = take(data, size, small & 2);
    p.A = take(data, size, small & 4);
    p.B = take(data, size, small & 8);
    p.C = take(data, size, small & 16);
    p.D = take(data, size, small & 32);
    if (small & 64) p.D = (p.D % 3) - 1;  // -1, 0 and 1 as divisors
    // A last byte, if any, picks shapes that repeat soon, so that the periodic
    // engine runs: a small divisor of either sign, or divisor 0 with a step that
    // alternates two terms or repeats one.
    const std::uint8_t shape = size > 0 ? data[0] : 0;
    if (shape & 1) p.D %= 14;
    if (shape & 2) {
        p.D = 0;
        p.A = p.A & 1;
        p.B = 1 - p.A;
    }
    // Or terms of up to 2^56 and small multipliers, so that a total of a few
    // hundred terms wraps past 2^63 while the fast engine still takes it.
    if (shape & 4) {
        const Value below56 = (Value(1) << 56) - 1;
        p.D = (p.D & below56) | 1;
        p.a0 &= below56, p.a1 &= below56;
        p.A &= 3, p.B &= 3, p.C &= 0xffff;
    }

    // Or terms of one sign from the fifth on: divisors below 2^58, multipliers
    // of -4 to 4, and a C past their reach that keeps the dividends' sign.
    if (shape & 8) {
        const Value m = (p.D & ((Value(1) << 58) - 1)) | 2;
        p.D = p.D & (Value(1) << 62) ? -m : m;
        p.A %= 5, p.B %= 5;
        const Value moved = ((p.A < 0 ? -p.A : p.A) + (p.B < 0 ? -p.B : p.B)) * (m - 1);
        const Value c = moved + 1 + Value(std::uint64_t(p.C) % (std::uint64_t(1) << 61));
        p.C = p.C < 0 ? -c : c;
    }

    const Answer want = plain_search(p);
    check(fast_search(p, {1, 1 << 15, 2, false}), want);
    check(fast_search(p, {1, 1 << 15, 2, true, 20, KernelWidth::avx2}), want);
    check(fast_search(p, {1, 1 << 15, 2, true, 20, KernelWidth::avx512}), want);
    check(fast_search(p, {1, 1 << 15, 8, true, 20, KernelWidth::avx512, 4, 1, 3}), want);  // sub-blocks
    // The last field 0: no exact chunks, so that the other paths see inputs
    // whose prefix sums cannot wrap too.
    check(buffered_search(p, {0, 0, 3, 4096, 4, false, -1, 256, 0}), want);
    check(buffered_search(p, {0, 0, 2, 5, 1, false, -1, 256, 0}), want);
    check(buffered_search(p, {0, 0, 6, 4096, 3, false, -1, 256, 0}), want);  // checkpoints by matrix powers where they apply
    check(buffered_search(p, {0, 0, 2, 4096, 4, false, 1, 3, 0}), want);  // chunks stitched, on this thread
    check(buffered_search(p, {0, 0, 2, 4096, 4, false, 0, 256, 1}), want);  // exact chunks, on this thread
    check(buffered_search(p, {0, 0, 8, 4096, 4, false, 0, 256, 1}), want);  // and in bands, for terms of one sign
    check_one_sign(p, want, 1);
    check(buffered_search(p, {0, 0, 2, 4096, 4, false, -1, 256, 0, 2}), want);  // steps, buffered moves, steps
    check(buffered_search(p, {0, 0, 3, 4096, 3, false, -1, 256, 0, 3}), want);  // steps, then buffered moves
    check(buffered_search(p, {0, 0, 16, 4096, 4, false, -1, 256, 0, 0}), want);  // blocks that hold the edges' runs
    // Checkpoints from sign pairs against the totals pass: segments of 7
    // terms, and of 80, whose terms past the 64th go by lone chains or by
    // lanes (sequences of 2000 terms and more).
    if (n >= 5) {
        check_sign_pairs(p, 7, 1);
        if (n >= 160) check_sign_pairs(p, 80, 1);
    }
    // Period arithmetic for every run of an edge: a pass over the period a left
    // edge, so on short sequences only.
    if (n <= 300) check(periodic_search(p, {2, 0, 0, 0, false}), want);
    check(periodic_search(p, {2, 0, 0, 2, false}), want);
    if (p.D == 0)  // each way of the divisor-0 walk on its own, and switching every few left edges
        for (const WrappingWalkOptions way : {WrappingWalkOptions{1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {1, 1, 3, 0},
                                              {1, 1, 7, 0}, {2, 3, -1, 0}})
            check(wrapping_walk(p, wrapping_total(p), way), want);
    check(solve(p), want);
    // Threads are slow to start under the sanitizers: the threaded
    // configurations run on some inputs only.
    if ((small & 128) && n % 4 == 0) {
        check(fast_search(p, {2, 5, 2, true}), want);
        if (n >= 160) check_sign_pairs(p, 80, 3);  // segments on three threads
        if (p.D == 0)  // prefix sums or their top bits made by threads: on their own, and among all ways
            for (const WrappingWalkOptions way : {WrappingWalkOptions{1, 1, 4, 1}, {1, 1, 5, 1}, {1, 1, 6, 0, 5, 1, 2},
                                                  {2, 3, -1, 1, 5, 1, 1}})
                check(wrapping_walk(p, wrapping_total(p), way), want);
        check(buffered_search(p, {2, 0, 2, 5, 3, false, -1, 256, 0}), want);
        check(buffered_search(p, {2, 0, 2, 24, 8, false, -1, 256, 0}), want);  // blocks of as many segments as fit
        check(buffered_search(p, {3, 0, 12, 4096, 8, false, -1, 256, 0, 0}), want);  // three helpers a block, runs
        check(buffered_search(p, {1, 2, 12, 4096, 8, true, -1, 256, 0, -1, 3}), want);  // then three helpers
        check(buffered_search(p, {0, 2, 2, 4096, 4, true, -1, 256, 0}), want);
        // Blocks of 24 terms with a helper: a walk ahead of the last chunk
        // may end at a block's end, where n is a whole number of them.
        check(buffered_search(p, {1, 2, 3, 4096, 8, true, -1, 256, 0}), want);
        check(buffered_search(p, {0, 0, 2, 4096, 4, false, 2, 4, 0}), want);  // chunks walked at once and stitched
        // A probe of 16 left edges, then stitched chunks where a walk from a
        // fresh start met the true one, else the other ways from the probe's end.
        check(buffered_search(p, {0, 0, 2, 4096, 4, false, -1, 8, 0, -1, -1, 0, 16}), want);
        check(buffered_search(p, {0, 0, 3, 4096, 3, false, 0, 256, 3}), want);  // exact chunks, three threads
        check_one_sign(p, want, 3);
        // The walk on top bits first, blocks of 4 and of 80 positions
        check(buffered_search(p, {0, 0, 2, 4096, 4, false, -1, 256, 0, -1, -1, 1}), want);
        check(buffered_search(p, {0, 0, 40, 4096, 4, false, -1, 256, 0, -1, -1, 1}), want);
        // Chunks from the floor under a positive total, warm-ups of a few
        // left edges: on two threads, then the edge moves; on three, then
        // the walk on top bits; and the divisor-0 walk's on three.
        check(buffered_search(p, {0, 0, 2, 4096, 4, false, -1, 256, 0, -1, -1, 0, 0, 2, 4}), want);
        check(buffered_search(p, {0, 0, 3, 4096, 4, false, -1, 256, 0, -1, -1, 1, 0, 3, 9}), want);
        if (p.D == 0) check(wrapping_walk(p, wrapping_total(p), {2, 3, -1, 0, 0, -1, 1 << 17, 3, 5}), want);
    }
    return 0;
}
