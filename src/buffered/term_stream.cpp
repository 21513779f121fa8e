#include "buffered/term_stream.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

#include "buffered/term_chain.h"
#include "core/clock.h"
namespace morvilan {

namespace {

constexpr int kMaxChains = 8;

using U = std::uint64_t;

// Writes q after each of the `count` terms that follow c; returns where it
// ends. One chain of terms, each waiting on the one before (see term_chain.h).
SumChain run_chain(const Params& p, const Divider& divider, SumChain c, Position count, Value* out) {
    return with_term_chain(p, divider, c.s, [&](auto& terms) {
        U q = c.q;
        for (Position k = 0; k < count; ++k) {
            q += 2 * U(terms.next());
            out[k] = Value(q);
        }
        return SumChain{terms.state(), q};
    });
}

// Chains side by side, unrolled so that their states stay in registers and
// their divisions overlap: chain c writes `count` sums after chains[c] to outs[c].
template <int G>
void run_chains(const Params& p, SumChain* chains, Position count, Value* const* outs) {
    const Params q = p;  // a local copy: stores to outs cannot alias it
    Value x[G], y[G];
    U sum[G];
    for (int c = 0; c < G; ++c) x[c] = chains[c].s.x, y[c] = chains[c].s.y, sum[c] = chains[c].q;
    for (Position k = 0; k < count; ++k) {
#pragma GCC unroll 8
        for (int c = 0; c < G; ++c) {
            const Value t = step(q, x[c], y[c]);
            x[c] = y[c];
            y[c] = t;
            sum[c] += 2 * U(t);
            outs[c][k] = Value(sum[c]);
        }
    }
    for (int c = 0; c < G; ++c) chains[c] = {{x[c], y[c]}, sum[c]};
}

void run_chains(const Params& p, SumChain* chains, int count, Position terms, Value* const* outs) {
    switch (count) {
        case 1: return run_chains<1>(p, chains, terms, outs);
        case 2: return run_chains<2>(p, chains, terms, outs);
        case 3: return run_chains<3>(p, chains, terms, outs);
        case 4: return run_chains<4>(p, chains, terms, outs);
        case 5: return run_chains<5>(p, chains, terms, outs);
        case 6: return run_chains<6>(p, chains, terms, outs);
        case 7: return run_chains<7>(p, chains, terms, outs);
        default: return run_chains<8>(p, chains, terms, outs);
    }
}

// Where a block of one chain starting at `first` goes on from.
SumChain chain_before(const Params& p, const Checkpoints& c, Position first) {
    const StateAndSum at = state_and_sum_before(p, c, first);
    return {at.state, 2 * U(at.sum)};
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

// A block of one chain goes on from the block before: one helper at most.
int helpers_for(const StreamLayout& layout, int helpers) {
    return std::max(0, std::min(helpers, layout.chains == 1 ? 1 : layout.chains));
}

}  // namespace

double seconds_per_term_made(const Params& p, const Checkpoints& c, const StreamLayout& layout) {
    constexpr Position kTerms = 256;
    const int chains = std::min<int>(layout.chains, int(c.at.size()));
    SumChain states[kMaxChains];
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
        for (int k = 0; k < chains; ++k) states[k] = {c.at[c.at.size() - 1 - std::size_t(k)].state, 0};
        const auto start = std::chrono::steady_clock::now();
        run_chains(p, states, chains, kTerms, outs);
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

TermStream::TermStream(const Params& p, const StreamLayout& layout, const Checkpoints& checkpoints, int helpers,
                       Position first, const SumChain* from)
    : p_(p),
      divider_(p.D),
      layout_(layout),
      checkpoints_(checkpoints),
      carry_(layout.chains != 1 ? SumChain{} : from ? *from : chain_before(p, checkpoints, first * layout.block + 1)),
      wantHelpers_(helpers_for(layout, helpers)),
      first_(first),
      made_(first),
      taken_(first - 1) {
    // Every value is written before it is read: no need to clear them first.
    for (auto& s : slots_) s = std::make_unique_for_overwrite<Value[]>(std::size_t(layout.block + kLookahead + 1));
    start_helper();
}

TermStream::~TermStream() { stop_helper(); }

// Each helper waits until every one is made, so that the shares are fixed.
void TermStream::start_helper() {
    stop_ = false, go_ = false, partsDone_[0] = partsDone_[1] = 0;
    int made = 0;
    for (; made < wantHelpers_; ++made) {
        try {
            threads_.emplace_back([this, made] { produce(made); });
        } catch (const std::system_error&) {
            break;  // fewer helpers; with none, blocks are made when taken
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        parts_ = made, go_ = true;
    }
    changed_.notify_all();
}

void TermStream::stop_helper() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    parts_ = 0;
}

// A chain of one segment stepped on from its checkpoint costs up to a
// segment's terms: at n = 2*10^10, segments of 152588 terms, an edge that
// read the other edge's blocks and then needed its own again every few
// blocks of 2048 spent 95% of a 300 s walk there. The block before, where
// the other edge's stream still holds it, gives the chain at once.
void TermStream::restart(Position first, int helpers, const SumChain* from) {
    stop_helper();
    if (helpers >= 0) wantHelpers_ = helpers_for(layout_, helpers);
    first_ = first, made_ = first, taken_ = first - 1;
    carry_ = layout_.chains != 1 ? SumChain{} : from ? *from : chain_before(p_, checkpoints_, first * layout_.block + 1);
    start_helper();
}

bool TermStream::adopt(Position b, const TermStream& other) {
    if (parts_ != 0 || other.parts_ != 0 || other.holds_[b % 2] != b) return false;
    Value* slot = slots_[b % 2].get();
    if (holds_[b % 2] < 0) touch(slot);
    std::copy_n(other.slots_[b % 2].get(), std::size_t(layout_.block + kLookahead + 1), slot);
    holds_[b % 2] = b;
    after_[b % 2] = other.after_[b % 2];
    if (layout_.chains == 1) carry_ = after_[b % 2];
    return true;
}

// Mapping a slot's memory is a cost of the stream's start, timed apart so that
// the walk's timing can leave it out.
void TermStream::touch(Value* slot) {
    touchSeconds_ += seconds_to_touch(slot, std::size_t(layout_.block + kLookahead + 1) * sizeof(Value));
}

// Block b: q at positions first - 1 .. first + block - 1 and the lookahead
// after them, out[-1] the first; of a block of several segments, the segments
// c with c % parts == part.
void TermStream::fill(Position b, Value* out, int part, int parts) {
    const Position first = b * layout_.block + 1;
    Position done = 0;
    if (first == 1 && part == 0) {
        // Terms 1 and 2 are a0 and a1 and leave the state fresh.
        out[-1] = 0;
        out[0] = Value(2 * U(p_.a0));
        out[1] = Value(2 * (U(p_.a0) + U(p_.a1)));
        done = 2;
    }
    const SumChain fresh{{p_.a0, p_.a1}, 2 * (U(p_.a0) + U(p_.a1))};
    if (layout_.chains == 1) {
        SumChain c = first == 1 ? fresh : carry_;
        if (first > 1) out[-1] = Value(c.q);
        c = run_chain(p_, divider_, c, layout_.block - done, out + done);
        carry_ = c;
        after_[b % 2] = c;
        run_chain(p_, divider_, c, kLookahead, out + layout_.block);
        return;
    }
    // One chain per segment, each from its checkpoint; segment 0 alone, since
    // it starts with terms 1 and 2.
    SumChain chains[kMaxChains];
    Value* outs[kMaxChains];
    int count = 0;
    const Position segment = layout_.segment;
    const Position firstSegment = (first - 1) / segment;
    const Position checkpoints = Position(checkpoints_.at.size());
    for (int c = part; c < layout_.chains; c += parts) {
        const Position j = firstSegment + c;
        if (j == 0) {
            run_chain(p_, divider_, fresh, segment - 2, out + 2);
            continue;
        }
        // Segments past the end only fill the block out.
        const Checkpoint none{{0, 0}, 0, 0};
        const Checkpoint& at = j < checkpoints ? checkpoints_.at[std::size_t(j)] : none;
        chains[count] = {at.state, 2 * U(at.prefix)};
        if (c == 0) out[-1] = Value(chains[count].q);
        outs[count++] = out + c * segment;
    }
    if (count == 0) return;
    run_chains(p_, chains, count, segment, outs);
    // The lookahead continues the block's last segment (a block of two or more
    // segments never ends with segment 0), made by the share that holds it.
    if ((layout_.chains - 1) % parts == part) run_chain(p_, divider_, chains[count - 1], kLookahead, out + layout_.block);
}

void TermStream::produce(int part) {
    int parts;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return go_ || stop_; });
        parts = parts_;
    }
    for (Position b = first_; b < layout_.blocks; ++b) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Slot b % 2 is free once block b - 2 is no longer read.
            changed_.wait(lock, [&] { return stop_ || taken_ >= b - 1; });
            if (stop_) return;
        }
        fill(b, slots_[b % 2].get() + 1, part, parts);
        // The walk takes a block before it is made, which frees the next
        // slot: one helper may be at block b + 1 while another is still at b.
        bool last;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last = ++partsDone_[b % 2] == parts;
            if (last) partsDone_[b % 2] = 0, made_ = b + 1;
        }
        if (last) changed_.notify_all();
    }
}

const Value* TermStream::take(Position b) {
    Value* slot = slots_[b % 2].get();
    if (parts_ == 0) {
        if (holds_[b % 2] < 0) touch(slot);
        fill(b, slot + 1);
        holds_[b % 2] = b;
        return slot + 1;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    taken_ = b;
    changed_.notify_all();
    changed_.wait(lock, [&] { return made_ > b; });
    return slot + 1;
}

}  // namespace morvilan
