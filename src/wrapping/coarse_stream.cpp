#include "wrapping/coarse_stream.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "wrapping/coarse_make.h"

namespace morvilan {

namespace {

using U = std::uint64_t;

constexpr Position kPart = CoarseStream::kBlock / 4;
static_assert(kPart % CoarseStream::kEvery == 0);

std::uint16_t top_of(U q) { return std::uint16_t(q >> 48); }

// Copies count top bits past the caches (16 bytes a store where both are
// aligned to them), and fences the stores before the slot is published.
void stream_copy(std::uint16_t* to, const std::uint16_t* from, Position count) {
    Position i = 0;
    if (reinterpret_cast<std::uintptr_t>(to) % 16 == 0 && reinterpret_cast<std::uintptr_t>(from) % 16 == 0)
        for (; i + 8 <= count; i += 8)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_load_si128(reinterpret_cast<const __m128i*>(from + i)));
    std::copy(from + i, from + count, to + i);
    _mm_sfence();
}

// Divisor 0: the step is linear modulo 2^64, and matrix powers place it anywhere.
class LinearTopBits final : public TopBitsSource {
public:
    LinearTopBits(const Params& p, TopBitsMaker maker)
        : p_(p), part_(p, kPart), jump16_(p, 16), eighth_(p, kBlock / 8), block_(p, kBlock), maker_(maker) {}
    Position block() const override { return kBlock; }
    void make(std::uint16_t* top, WrappingState* kept, Position b, const WrappingState* before) const override;
    bool skip_block(WrappingState& after) const override {
        after = block_(after);
        return true;
    }
    U exact(const WrappingState* kept, Position lo, Position k) const override;
    Position moves_per_exact() const override { return 32; }

private:
    static constexpr Position kBlock = CoarseStream::kBlock, kEvery = CoarseStream::kEvery;
    static constexpr Position kPad = CoarseStream::kPad, kKept = kBlock / kEvery + 1;
    Params p_;
    StateJump part_;    // a quarter block ahead
    StateJump jump16_;  // 16 positions ahead, for AVX-512
    StateJump eighth_;  // an eighth of a block ahead, for AVX2
    StateJump block_;   // a block ahead
    TopBitsMaker maker_;
};

}  // namespace

bool top_bits_maker_available(TopBitsMaker maker) {
    return maker == TopBitsMaker::avx512 ? coarse_make_available()
           : maker == TopBitsMaker::avx2 ? coarse_make_avx2_available()
                                         : true;
}

TopBitsMaker widest_top_bits_maker() {
    for (const TopBitsMaker maker : {TopBitsMaker::avx512, TopBitsMaker::avx2})
        if (top_bits_maker_available(maker)) return maker;
    return TopBitsMaker::scalar;
}

CoarseStream::CoarseStream(const Params& p, bool supplied, TopBitsMaker maker)
    : CoarseStream(std::make_shared<LinearTopBits>(p, maker), p.n, supplied, kSlots) {
    edgeMakes_ = supplied;
}

CoarseStream::CoarseStream(std::shared_ptr<const TopBitsSource> source, Position n, bool supplied, int slots)
    : source_(std::move(source)),
      block_(source_->block()),
      keptCount_(ceil_div(block_, kEvery) + 1),
      slotCount_(supplied ? slots : 1),
      lastBlock_(std::max<Position>(n, 0) / block_),
      supplied_(supplied),
      slots_(std::make_unique<Slot[]>(std::size_t(slotCount_))),
      lo_(-2 * block_) {
    // Each slot on lines of its own: makers writing two slots, or a maker
    // and the edge reading the one before, then never share a line.
    constexpr Position kWords = 32, kStates = 8;  // top bits on a line; states on three
    static_assert(kStates * sizeof(WrappingState) % 64 == 0);
    const Position topStride = ceil_div(block_ + kPad, kWords) * kWords;
    const Position keptStride = ceil_div(keptCount_, kStates) * kStates;
    tops_ = std::make_unique_for_overwrite<std::uint16_t[]>(std::size_t(slotCount_ * topStride + kWords));
    kepts_ = std::make_unique_for_overwrite<WrappingState[]>(std::size_t(slotCount_ * keptStride + kStates));
    std::uint16_t* top = tops_.get();
    WrappingState* kept = kepts_.get();
    while (reinterpret_cast<std::uintptr_t>(top) % 64 != 0) ++top;
    while (reinterpret_cast<std::uintptr_t>(kept) % 64 != 0) ++kept;
    for (int i = 0; i < slotCount_; ++i) {
        slots_[i].top = top + i * topStride;
        slots_[i].kept = kept + i * keptStride;
    }
}

void CoarseStream::move_to(Position b) {
    Slot& slot = slots_[supplied_ ? b % slotCount_ : 0];
    if (supplied_) {
        wanted_.store(b, std::memory_order_release);
        while (slot.holds.load(std::memory_order_acquire) != b)
            if (!edgeMakes_ || !make_ahead(edgeMemo_)) std::this_thread::yield();
    } else {
        // The block after the one held starts from the state it kept last.
        const bool next = b == lo_ / block_ + 1 && lo_ >= 0;
        const WrappingState after = next ? slot.kept[keptCount_ - 1] : WrappingState{};
        source_->make(slot.top, slot.kept, b, next ? &after : nullptr);
    }
    top_ = slot.top;
    kept_ = slot.kept;
    lo_ = b * block_;
}

U LinearTopBits::exact(const WrappingState* kept, Position lo, Position k) const {
    if (k < 3) return k == 0 ? 0 : k == 1 ? 2 * U(p_.a0) : 2 * (U(p_.a0) + U(p_.a1));
    // kept[i] is the state before position lo + i * kEvery, or in block 0
    // before position 3, the first the step makes.
    const Position i = (k - lo) / kEvery;
    const Position first = std::max(lo + i * kEvery, Position(3));
    const WrappingStep step(p_);
    WrappingState s = kept[i];
    for (Position at = first; at <= k; ++at) step(s);
    return 2 * s.sum;
}

void LinearTopBits::make(std::uint16_t* top, WrappingState* kept, Position b, const WrappingState* before) const {
    const U A = U(p_.A), B = U(p_.B), C = U(p_.C);
    const WrappingStep step(p_);
    WrappingState s{U(p_.a0), U(p_.a1), U(p_.a0) + U(p_.a1)};
    Position i = 0;
    if (b == 0) {
        // q(0), q(1), q(2) are not made by the step; then one chain.
        const U q[3] = {0, 2 * U(p_.a0), 2 * (U(p_.a0) + U(p_.a1))};
        for (; i < 3; ++i) top[i] = top_of(q[i]);
        kept[0] = s;
        for (; i < kBlock; ++i) {
            if (i % kEvery == 0) kept[i / kEvery] = s;
            step(s);
            top[i] = top_of(2 * s.sum);
        }
        kept[kKept - 1] = s;
    } else if (maker_ == TopBitsMaker::avx512) {
        make_top_bits_avx512(p_, jump16_, before ? *before : wrapping_state_at(p_, b * kBlock - 1), kBlock + kPad, top,
                             kept, kKept);
        return;
    } else if (maker_ == TopBitsMaker::avx2) {
        s = make_top_bits_avx2(p_, eighth_, before ? *before : wrapping_state_at(p_, b * kBlock - 1), kBlock / 8, top,
                               kept);
        kept[kKept - 1] = s;
        i = kBlock;
    } else {
        // Four chains side by side, in plain locals (see PrefixStream::make).
        const WrappingState c0 = before ? *before : wrapping_state_at(p_, b * kBlock - 1), c1 = part_(c0),
                            c2 = part_(c1), c3 = part_(c2);
        U x0 = c0.x, y0 = c0.y, s0 = c0.sum, x1 = c1.x, y1 = c1.y, s1 = c1.sum;
        U x2 = c2.x, y2 = c2.y, s2 = c2.sum, x3 = c3.x, y3 = c3.y, s3 = c3.sum;
        for (Position from = 0; from < kPart; from += kEvery) {
            const Position k = from / kEvery, perPart = kPart / kEvery;
            kept[k] = {x0, y0, s0}, kept[perPart + k] = {x1, y1, s1};
            kept[2 * perPart + k] = {x2, y2, s2}, kept[3 * perPart + k] = {x3, y3, s3};
            for (Position j = from; j < from + kEvery; ++j) {
                const U t0 = A * x0 + B * y0 + C, t1 = A * x1 + B * y1 + C;
                const U t2 = A * x2 + B * y2 + C, t3 = A * x3 + B * y3 + C;
                x0 = y0, y0 = t0, s0 += t0, x1 = y1, y1 = t1, s1 += t1;
                x2 = y2, y2 = t2, s2 += t2, x3 = y3, y3 = t3, s3 += t3;
                top[j] = top_of(2 * s0), top[kPart + j] = top_of(2 * s1);
                top[2 * kPart + j] = top_of(2 * s2), top[3 * kPart + j] = top_of(2 * s3);
            }
        }
        s = {x3, y3, s3};
        kept[kKept - 1] = s;
        i = kBlock;
    }
    // The next block's first values, for reads that run past this one's end.
    for (; i < kBlock + kPad; ++i) {
        step(s);
        top[i] = top_of(2 * s.sum);
    }
}

bool CoarseStream::make_ahead(Memo& memo) {
    const Position wanted = wanted_.load(std::memory_order_acquire);
    if (wanted < 0) return false;
    Position b = next_.load(std::memory_order_relaxed);
    for (;;) {
        // Blocks before the edge's are not wanted any more.
        if (b < wanted) {
            if (next_.compare_exchange_weak(b, wanted, std::memory_order_relaxed)) b = wanted;
            continue;
        }
        if (b >= wanted + slotCount_ || b > lastBlock_) return false;
        if (next_.compare_exchange_weak(b, b + 1, std::memory_order_relaxed)) break;
    }
    Slot& slot = slots_[b % slotCount_];
    while (slot.writing.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    // A maker slow to get here may find its block passed by the edge, and a
    // later block's maker waiting for the slot: it leaves the slot to that one.
    if (b >= wanted_.load(std::memory_order_acquire)) {
        // From the memo's block, where it is one of the last few before b.
        WrappingState before = memo.after;
        bool fromMemo = memo.block >= 0 && memo.block < b && b - memo.block <= slotCount_;
        for (Position i = memo.block + 1; fromMemo && i < b; ++i) fromMemo = source_->skip_block(before);
        if (!memo.top) {
            memo.top = std::make_unique_for_overwrite<std::uint16_t[]>(std::size_t(block_ + kPad));
            memo.kept = std::make_unique_for_overwrite<WrappingState[]>(std::size_t(keptCount_));
        }
        source_->make(memo.top.get(), memo.kept.get(), b, fromMemo ? &before : nullptr);
        stream_copy(slot.top, memo.top.get(), block_ + kPad);
        std::copy_n(memo.kept.get(), keptCount_, slot.kept);
        memo.block = b, memo.after = memo.kept[keptCount_ - 1];
        slot.holds.store(b, std::memory_order_release);
    }
    slot.writing.store(false, std::memory_order_release);
    return true;
}

void CoarseStream::wait_until_ahead() const {
    const Position target = std::min(wanted_.load(std::memory_order_relaxed) + slotCount_ - 1, lastBlock_);
    while (slots_[target % slotCount_].holds.load(std::memory_order_acquire) != target) std::this_thread::yield();
}

CoarseMakers::CoarseMakers(std::vector<CoarseStream*> streams, int threads, WalkerCpu& cpu)
    : cpu_(cpu), streams_(std::move(streams)) {
    for (int t = 0; t < threads; ++t) {
        try {
            threads_.emplace_back([this] { make_until_stopped(); });
        } catch (const std::system_error&) {
            if (threads_.empty()) throw;
            break;  // fewer makers
        }
    }
    cpu_.keep();
}

void CoarseMakers::make_until_stopped() {
    cpu_.keep_off();
    IdleWait idle;
    std::vector<CoarseStream::Memo> memos(streams_.size());
    while (!stop_.load(std::memory_order_relaxed)) {
        bool made = false;
        for (std::size_t i = 0; i < streams_.size(); ++i) made |= streams_[i]->make_ahead(memos[i]);
        idle.after(made);
    }
}

CoarseMakers::~CoarseMakers() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& t : threads_) t.join();
}

}  // namespace morvilan
