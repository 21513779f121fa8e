#include "buffered/exact_chunks.h"

#include <algorithm>
#include <vector>

#include "buffered/tail_search.h"
#include "core/parallel.h"

namespace morvilan {

namespace {

struct ChunkResult {
    Position bestLen, bestL;
    Position tailFrom;  // the left edge where the right edge reached n; 0 if it did not
};

}  // namespace

Answer walk_exact_chunks(const Params& p, const Checkpoints& c, Position first, Position length, int threads,
                         Position bestLen, Position bestL, const std::function<WalkState(Position)>& start_of) {
    const Position S = c.segment;
    const Position firstChunk = (first - 1) / length, chunks = ceil_div(p.n, length) - firstChunk;
    // Blocks of up to 8 segments side by side while that stays within 16384
    // terms, else small blocks of one chain: each walk's streams stay small.
    const Position chains = std::clamp<Position>(16384 / S, 1, 8);
    const Position block = chains > 1 ? chains * S : 2048;
    const StreamLayout layout{p.n, S, int(chains), block, ceil_div(p.n, block)};
    // Each walk holds two streams of two slots: on a machine with many more
    // CPUs than this one's 15, the walks' memory stays within 8 MiB (here it
    // took 7.3 of the 15.2 MB at most at n = 10^9).
    constexpr std::size_t kStreamsMemory = std::size_t(8) << 20;
    const std::size_t perWalk = 4 * std::size_t(block + TermStream::kLookahead + 1) * sizeof(Value);
    threads = int(std::clamp<std::size_t>(kStreamsMemory / perWalk, 1, std::size_t(std::max(threads, 1))));

    std::vector<ChunkResult> results(static_cast<std::size_t>(std::max<Position>(chunks, 0)));
    run_tasks(threads, results.size(), [&](std::size_t k) {
        const Position chunk = firstChunk + Position(k);
        const Position l = std::max(first, chunk * length + 1), last = piece_end(chunk, length, p.n);
        const WalkState start = start_of(l);
        ChunkResult& out = results[k];
        out = {p.n, 0, start.r == p.n ? l : 0};
        if (start.r == p.n) return;
        EdgeWalk walk(p, c, layout, false, start, p.n, 0);
        walk.run_through(last);
        out.bestLen = walk.best_length(), out.bestL = walk.best_left();
        if (walk.right_edge_at_end() && walk.state().l <= last) out.tailFrom = walk.state().l;
    });

    for (const ChunkResult& r : results) {
        if (r.bestLen < bestLen) bestLen = r.bestLen, bestL = r.bestL;
        if (r.tailFrom > 0) return answer_at_end(p, c, r.tailFrom, p.n, bestLen, bestL, threads);
    }
    return {bestL, bestL + bestLen};
}

}  // namespace morvilan
