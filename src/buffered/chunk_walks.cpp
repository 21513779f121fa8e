#include "buffered/chunk_walks.h"

#include <algorithm>
#include <memory>

#include "core/parallel.h"

namespace morvilan {

ChunkWalks::ChunkWalks(const Params& p, const Checkpoints& c, Position length, Position samples, int threads,
                       WalkState start)
    : p_(p), c_(c), length_(length), every_(std::max<Position>(1, ceil_div(length, std::max<Position>(samples, 1)))) {
    // Blocks of up to 8 segments side by side while that stays within 16384
    // terms, else small blocks of one chain: each walk's streams stay small.
    const Position chains = std::clamp<Position>(16384 / c.segment, 1, 8);
    const Position block = chains > 1 ? chains * c.segment : 2048;
    layout_ = {p.n, c.segment, int(chains), block, ceil_div(p.n, block)};
    walks_.resize(std::size_t(ceil_div(p.n, length)));
    run_tasks(threads, walks_.size(), [&](std::size_t k) {
        walk_chunk(Position(k), k == 0 ? start : fresh_start(c_, Position(k) * length_ + 1, p_.n));
    });
}

void ChunkWalks::walk_chunk(Position k, WalkState from) {
    ChunkWalk& out = walks_[std::size_t(k)];
    const Position last = piece_end(k, length_, p_.n);
    EdgeWalk walk(p_, c_, layout_, false, from, p_.n, 0);
    out.guess = from.r;
    walk.grow();
    out.samples.reserve(std::size_t(ceil_div(last - from.l + 1, every_)) + 1);
    for (Position l = from.l;; l += every_) {
        const WalkState at = walk.state();
        walk.forget_records();
        walk.run_through(std::min(last, l + every_ - 1));
        out.samples.push_back({at, walk.best_length(), walk.best_left()});
        if (walk.right_edge_at_end() || l + every_ > last) break;
    }
    out.end = walk.state();
}

namespace {

// The true walk's records and state; an EdgeWalk is opened only for the
// stretches where the guessed walks are missed.
class TrueWalk {
public:
    TrueWalk(const Params& p, const Checkpoints& c, const StreamLayout& layout, int helpers, WalkState at,
             Position bestLen, Position bestL)
        : p_(p), c_(c), layout_(layout), helpers_(helpers), at_(at), bestLen_(bestLen), bestL_(bestL) {}

    void offer(Position len, Position l) {
        if (len < bestLen_) bestLen_ = len, bestL_ = l;
    }
    void take(const ChunkSample& s) {
        if (s.bestLen < p_.n) offer(s.bestLen, s.bestL);
    }
    // Walks from the current state up to left edge `last` (or until r = n).
    void walk_through(Position last) {
        open();
        walk_->run_through(last);
        settle();
    }
    void grow() {
        open();
        walk_->grow();
        settle();
    }
    void jump(WalkState to) { at_ = to, moved_ = true; }
    // Its streams made by `helpers` threads each from here on.
    void use_helpers(int helpers) {
        if (helpers == helpers_) return;
        helpers_ = helpers;
        if (walk_) walk_->use_helpers(helpers);
    }
    const WalkState& at() const { return at_; }
    Stitched result() const { return {at_, bestLen_, bestL_}; }

private:
    void open() {
        if (!walk_) walk_ = std::make_unique<EdgeWalk>(p_, c_, layout_, helpers_, at_, p_.n, 0);
        else if (moved_) walk_->jump(at_);
        moved_ = false;
        walk_->forget_records();
    }
    void settle() {
        at_ = walk_->state();
        if (walk_->best_length() < p_.n) offer(walk_->best_length(), walk_->best_left());
    }

    const Params& p_;
    const Checkpoints& c_;
    const StreamLayout& layout_;
    int helpers_;
    WalkState at_;
    Position bestLen_, bestL_;
    std::unique_ptr<EdgeWalk> walk_;
    bool moved_ = false;
};

}  // namespace

Stitched stitch(const Params& p, const Checkpoints& c, const StreamLayout& layout, int helpers,
                const ChunkWalks& ahead, WalkState start, Position bestLen, Position bestL, int missesToStop) {
    // Without helpers while the guessed walks are met: the true walk then
    // walks short stretches, each from a jump, and a helper's start at each
    // cost more than it made (`1 1 1 1 0 288230376151711717`, n = 10^8, 15
    // CPUs: 16 to 25 ms of stitching with one a stream, 5 without). From
    // the first chunk missed (walked whole) on, with them.
    TrueWalk walk(p, c, layout, 0, start, bestLen, bestL);
    int misses = 0;
    for (Position k = 0; k < ahead.chunks() && walk.at().r < p.n; ++k) {
        const ChunkWalk& guessed = ahead.walk(k);
        const Position last = piece_end(k, ahead.length(), p.n);
        // At the chunk's first left edge, a true right edge within the guessed
        // walk's first grow grows to where that grow stopped.
        std::size_t j = 0;
        bool met = guessed.guess <= walk.at().r && walk.at().r <= guessed.samples.front().at.r;
        if (!met) {
            walk.grow();
            met = walk.at().r == guessed.samples.front().at.r;
        }
        while (!met && walk.at().r < p.n) {
            if (++j == guessed.samples.size()) {
                walk.walk_through(last);
                break;
            }
            walk.walk_through(guessed.samples[j].at.l - 1);
            met = walk.at().l == guessed.samples[j].at.l && walk.at().r == guessed.samples[j].at.r;
        }
        if (!met) {
            if (++misses == missesToStop) break;
            walk.use_helpers(helpers);
            continue;
        }
        misses = 0;
        for (; j < guessed.samples.size(); ++j) walk.take(guessed.samples[j]);
        walk.jump(guessed.end);
    }
    return walk.result();
}

}  // namespace morvilan
