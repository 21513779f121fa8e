#include "buffered/term_stream.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

#include "core/clock.h"
namespace morvilan {

namespace {

constexpr int kMaxChains = 8;

// Writes scale*term for the `count` terms following state s; returns the state after them.
PlainState run_chain(const Params& p, PlainState s, Position count, Value scale, Value* out) {
    for (Position k = 0; k < count; ++k) {
        const Value t = step(p, s.x, s.y);
        s = {s.y, t};
        out[k] = wrap_mul(scale, t);
    }
    return s;
}

// Chains side by side, unrolled so that their states stay in registers and
// their divisions overlap: chain c writes `count` terms after states[c] to outs[c].
template <int G>
void run_chains(const Params& p, PlainState* states, Position count, Value scale, Value* const* outs) {
    const Params q = p;  // a local copy: stores to outs cannot alias it
    Value x[G], y[G];
    for (int c = 0; c < G; ++c) x[c] = states[c].x, y[c] = states[c].y;
    for (Position k = 0; k < count; ++k) {
#pragma GCC unroll 8
        for (int c = 0; c < G; ++c) {
            const Value t = step(q, x[c], y[c]);
            x[c] = y[c];
            y[c] = t;
            outs[c][k] = wrap_mul(scale, t);
        }
    }
    for (int c = 0; c < G; ++c) states[c] = {x[c], y[c]};
}

void run_chains(const Params& p, PlainState* states, int chains, Position count, Value scale, Value* const* outs) {
    switch (chains) {
        case 1: return run_chains<1>(p, states, count, scale, outs);
        case 2: return run_chains<2>(p, states, count, scale, outs);
        case 3: return run_chains<3>(p, states, count, scale, outs);
        case 4: return run_chains<4>(p, states, count, scale, outs);
        case 5: return run_chains<5>(p, states, count, scale, outs);
        case 6: return run_chains<6>(p, states, count, scale, outs);
        case 7: return run_chains<7>(p, states, count, scale, outs);
        default: return run_chains<8>(p, states, count, scale, outs);
    }
}

// The first write to each page of fresh memory costs the kernel's mapping of
// it, about 0.5 ms a megabyte here.
constexpr std::size_t kPage = 4096;

double seconds_to_touch(void* memory, std::size_t bytes) {
    volatile char* at = static_cast<char*>(memory);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < bytes; i += kPage) at[i] = 0;
    return seconds_since(start);
}

}  // namespace

double seconds_per_term_made(const Params& p, const Checkpoints& c, const StreamLayout& layout) {
    constexpr Position kTerms = 256;
    const int chains = std::min<int>(layout.chains, int(c.at.size()));
    PlainState states[kMaxChains];
    Value out[kMaxChains][kTerms];
    Value* outs[kMaxChains];
    for (int k = 0; k < chains; ++k) outs[k] = out[k];
    // The least of two rounds: the first brings code and stack in, and a
    // round of a few microseconds is easily interrupted. Four rounds, with 16
    // pages touched below, took 50 to 60 us, a tenth of the walk at n = 5*10^4;
    // two and 4 pages made the buffered inputs there 1.07 to 1.1 times as fast
    // (geometric means) and changed nothing measurable at 3*10^5 and 3*10^6.
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < chains; ++k) states[k] = c.at[c.at.size() - 1 - std::size_t(k)].state;
        const auto start = std::chrono::steady_clock::now();
        run_chains(p, states, chains, kTerms, 2, outs);
        best = std::min(best, seconds_since(start));
    }
    return best / double(chains * kTerms);
}

double seconds_per_page_touched() {
    constexpr std::size_t kPages = 4;
    void* memory = mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return 0;
    const double seconds = seconds_to_touch(memory, kPages * kPage);
    munmap(memory, kPages * kPage);
    return seconds / double(kPages);
}

TermStream::TermStream(const Params& p, const StreamLayout& layout, const Checkpoints& checkpoints, Value scale,
                       bool helper, Position first)
    : p_(p),
      layout_(layout),
      checkpoints_(checkpoints),
      scale_(scale),
      carry_(layout.chains == 1 ? state_before(p, checkpoints, first * layout.block + 1) : PlainState{p.a0, p.a1}),
      wantHelper_(helper),
      first_(first),
      made_(first),
      taken_(first - 1) {
    // Every value is written before it is read: no need to clear them first.
    for (auto& s : slots_) s = std::make_unique_for_overwrite<Value[]>(std::size_t(layout.block + kLookahead));
    start_helper();
}

TermStream::~TermStream() { stop_helper(); }

void TermStream::start_helper() {
    if (!wantHelper_) return;
    stop_ = false;
    try {
        thread_ = std::thread([this] { produce(); });
        helper_ = true;
    } catch (const std::system_error&) {
        helper_ = false;  // no thread to spare: blocks are made when taken
    }
}

void TermStream::stop_helper() {
    if (!helper_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    helper_ = false;
}

void TermStream::restart(Position first) {
    stop_helper();
    first_ = first, made_ = first, taken_ = first - 1;
    carry_ = layout_.chains == 1 ? state_before(p_, checkpoints_, first * layout_.block + 1) : PlainState{p_.a0, p_.a1};
    start_helper();
}

// Mapping a slot's memory is a cost of the stream's start, timed apart so that
// the walk's timing can leave it out.
void TermStream::touch(Value* slot) {
    touchSeconds_ += seconds_to_touch(slot, std::size_t(layout_.block + kLookahead) * sizeof(Value));
}

// Block b: positions first..first+block-1 and the lookahead after them.
void TermStream::fill(Position b, Value* out) {
    const Position first = b * layout_.block + 1;
    Position done = 0;
    if (first == 1) {
        // Terms 1 and 2 are a0 and a1 and leave the state fresh.
        out[0] = wrap_mul(scale_, p_.a0);
        out[1] = wrap_mul(scale_, p_.a1);
        done = 2;
    }
    if (layout_.chains == 1) {
        PlainState s = first == 1 ? PlainState{p_.a0, p_.a1} : carry_;
        s = run_chain(p_, s, layout_.block - done, scale_, out + done);
        carry_ = s;
        run_chain(p_, s, kLookahead, scale_, out + layout_.block);
        return;
    }
    // One chain per segment, each from its checkpoint; segment 0 alone, since
    // it starts with terms 1 and 2.
    PlainState states[kMaxChains];
    Value* outs[kMaxChains];
    int chains = 0;
    const Position segment = layout_.segment;
    const Position firstSegment = (first - 1) / segment;
    for (int c = 0; c < layout_.chains; ++c) {
        const Position j = firstSegment + c;
        if (j == 0) {
            run_chain(p_, {p_.a0, p_.a1}, segment - 2, scale_, out + 2);
            continue;
        }
        // Segments past the end only fill the block out.
        states[chains] = j < Position(checkpoints_.at.size()) ? checkpoints_.at[std::size_t(j)].state : PlainState{0, 0};
        outs[chains++] = out + c * segment;
    }
    run_chains(p_, states, chains, segment, scale_, outs);
    // The lookahead continues the block's last segment (a block of two or more
    // segments never ends with segment 0).
    run_chain(p_, states[chains - 1], kLookahead, scale_, out + layout_.block);
}

void TermStream::produce() {
    for (Position b = first_; b < layout_.blocks; ++b) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Slot b % 2 is free once block b - 2 is no longer read.
            changed_.wait(lock, [&] { return stop_ || taken_ >= b - 1; });
            if (stop_) return;
        }
        fill(b, slots_[b % 2].get());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            made_ = b + 1;
        }
        changed_.notify_all();
    }
}

const Value* TermStream::take(Position b) {
    Value* slot = slots_[b % 2].get();
    if (!helper_) {
        if (holds_[b % 2] < 0) touch(slot);
        fill(b, slot);
        holds_[b % 2] = b;
        return slot;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    taken_ = b;
    changed_.notify_all();
    changed_.wait(lock, [&] { return made_ > b; });
    return slot;
}

}  // namespace morvilan
