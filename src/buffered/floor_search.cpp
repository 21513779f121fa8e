#include "buffered/floor_search.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "buffered/checkpoint_top_bits.h"
#include "buffered/stepped_walk.h"
#include "buffered/top_bits_walk.h"
#include "core/plain_search.h"
#include "floor/floor_chunks.h"
#include "wrapping/coarse_walk.h"

namespace morvilan {

namespace {

using U = std::uint64_t;

// Each walk's two streams hold a block of up to 4 segments, side by side so
// that their chains of divisions overlap, and a copy of the last block made
// (below): two bytes of top bits a position and a kept state of 24 bytes
// every 64, together at most 5.5 MB, so that the process stays within 16 MiB
// (at n = 2*10^9 on 15 CPUs it took 17.3 MB with 8 MB of them, 10.1 MB
// without the chunks). Where even one segment a block leaves no room for the
// copy, the walks go without.
constexpr int kMostSegments = 4;
constexpr double kBudget = 5.5e6;

struct WalkBlocks {
    int segments;
    bool copy;
};

WalkBlocks walk_blocks(const Checkpoints& c, int threads) {
    const double perBlock = double(c.segment) * (2 + 24.0 / 64) * double(threads);  // a segment's, every walk's
    const int withCopy = int(kBudget / (3 * perBlock));
    if (withCopy >= 1) return {std::min(withCopy, kMostSegments), true};
    return {std::clamp(int(kBudget / (2 * perBlock)), 1, kMostSegments), false};
}

// A walk's two streams read mostly the same blocks where its window is
// shorter than a block: the row's stream, ahead, makes each block first, and
// a copy of the last block made serves the column's when it gets there.
class LastBlock final : public TopBitsSource {
public:
    explicit LastBlock(std::shared_ptr<const TopBitsSource> inner)
        : inner_(std::move(inner)), top_(std::size_t(inner_->block() + CoarseStream::kPad)),
          kept_(std::size_t(ceil_div(inner_->block(), CoarseStream::kEvery) + 1)) {}

    Position block() const override { return inner_->block(); }
    void make(std::uint16_t* top, WrappingState* kept, Position b, const WrappingState* before) const override {
        if (b != made_) {
            inner_->make(top_.data(), kept_.data(), b, before);
            made_ = b;
        }
        std::copy(top_.begin(), top_.end(), top);
        std::copy(kept_.begin(), kept_.end(), kept);
    }
    bool skip_block(WrappingState& after) const override { return inner_->skip_block(after); }
    U exact(const WrappingState* kept, Position lo, Position k) const override { return inner_->exact(kept, lo, k); }
    Position moves_per_exact() const override { return inner_->moves_per_exact(); }

private:
    std::shared_ptr<const TopBitsSource> inner_;
    // One walk's: its streams call make() from its thread alone.
    mutable std::vector<std::uint16_t> top_;
    mutable std::vector<WrappingState> kept_;
    mutable Position made_ = -1;
};

// Where the top bits leave too much open, the reference's steps take a
// stretch: at first 4 segments of left edges, each placing of the steps' two
// generators costing up to a segment of divisions each; twice as many each
// time the top bits then stop again within a quarter of a look's stretch, as
// where long windows hover about the total and their terms change them by
// about one unit of the top bits (at n = 3*10^7, walks spent 80% of their
// time placing generators for stretches of 4096 left edges).
FloorWalk walk_alone(const Params& p, const Checkpoints& c, const std::shared_ptr<const TopBitsSource>& source,
                     bool copy, FloorWalk from, Position last, const FloorStop& stop) {
    const std::shared_ptr<const TopBitsSource> blocks = copy ? std::make_shared<LastBlock>(source) : source;
    CoarseStream column(blocks, p.n, false, 1), row(blocks, p.n, false, 1);
    CoarseWalk w{from.l, from.r, from.bestLen, from.bestL};
    auto going = [&] { return w.l <= last && w.r < p.n && !answer_settled(c.total, w.bestLen); };
    const Position fewest = 4 * c.segment;
    Position bySteps = fewest, stretch = kFirstFloorStretch;
    while (going() && !stop({w.l, w.r, w.bestLen, w.bestL})) {
        const Position first = w.l, firstR = w.r, to = std::min(last, w.l + stretch - 1);
        coarse_steps(p, c.total, w, to, column, row);
        if (going() && w.l <= to) {
            bySteps = w.l - first < stretch / 4 ? std::min(2 * bySteps, 64 * fewest) : fewest;
            SteppedWalk steps(p, c, w.l, w.r, w.bestLen, w.bestL);
            steps.run_through(std::min(last, w.l + bySteps - 1));
            w = {steps.state().l, steps.state().r, steps.best_length(), steps.best_left()};
        }
        stretch = floor_stretch(first, firstR, w.l, w.r);
    }
    return {w.l, w.r, w.bestLen, w.bestL};
}

// As for divisor 0 (wrapping/wrapping_walk.cpp), from 2^22 left edges on,
// where they pay (see floor_chunks_pay); but from 2 CPUs on and at any pace,
// where the other ways' walk makes its terms by divisions (`77 5 1 1 3
// 1000000000000000000`, a pace of 16, at 10^8 on 2 CPUs: 2.9 -> 4.9 times
// the reference's speed): on 2, `100000000
// 2153006776784223806 -503208 3 -3 -2451998363597916463 957146537969149611`
// took 1.76 s by them (the probe's stitched chunks missed) and 0.63 s in two
// chunks, on 3 1.50 and 0.40.
constexpr Position kFloorFrom = Position(1) << 22;
constexpr int kFloorCpus = 2, kFloorAnyPaceFrom = 2;
constexpr Position kSampleEdges = 4096, kSampleMoves = Position(1) << 18;

}  // namespace

Stitched floor_sample(const Params& p, const Checkpoints& c, const Stitched& from) {
    constexpr Position kStep = 64;  // left edges between looks at the moves
    SteppedWalk steps(p, c, from.at, from.bestLen, from.bestL);
    auto moves = [&] { return (steps.state().l - from.at.l) + (steps.state().r - from.at.r); };
    // A grow may run far: the right edge stops inside it at the moves' end.
    const Position rLast = from.at.r + kSampleMoves;
    while (!steps.done() && steps.state().l - from.at.l < kSampleEdges && moves() < kSampleMoves)
        steps.run_through(steps.state().l + kStep - 1, rLast);
    return {steps.state(), steps.best_length(), steps.best_left()};
}

int floor_search_threads(const Params& p, const Checkpoints& c, const Stitched& before, const Stitched& now,
                         int cpus) {
    if (c.total <= 0 || c.small || !TopBitsWalk::available() || cpus < kFloorCpus) return 0;
    const WalkState a = before.at, b = now.at;
    const bool paced = b.l - a.l >= kSampleEdges || (b.l - a.l) + (b.r - a.r) >= kSampleMoves;
    if (b.r >= p.n || p.n - b.l < kFloorFrom || !paced) return 0;
    return floor_chunks_pay({a.l, a.r, before.bestLen, before.bestL}, {b.l, b.r, now.bestLen, now.bestL}, cpus,
                            kFloorAnyPaceFrom)
               ? cpus
               : 0;
}

Stitched floor_search(const Params& p, const Checkpoints& c, int threads, const Stitched& from, Position warmUp) {
    const WalkBlocks blocks = walk_blocks(c, threads);
    const std::shared_ptr<const TopBitsSource> source = std::make_shared<CheckpointTopBits>(p, c, blocks.segments);
    auto alone = [&](FloorWalk w, Position last, const FloorStop& stop) {
        return walk_alone(p, c, source, blocks.copy, w, last, stop);
    };
    const FloorWalk f = floor_chunks(p.n, {from.at.l, from.at.r, from.bestLen, from.bestL}, alone, {threads, warmUp});
    if (f.l == from.at.l && f.r == from.at.r) return from;
    const U s2 = f.l <= p.n && f.r < p.n ? twice_window_sum(p, c, f.l, f.r) : 0;
    return {{f.l, f.r, s2}, f.bestLen, f.bestL};
}

}  // namespace morvilan
