#include "wrapping/prefix_stream.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/clock.h"

namespace morvilan {

namespace {

using U = std::uint64_t;

constexpr Position kPart = PrefixStream::kBlock / 4;

}  // namespace

PrefixStream::PrefixStream(const Params& p, bool supplied) : p_(p), part_(p, kPart), supplied_(supplied) {
    for (int i = 0; i < (supplied ? kSlots : 1); ++i)
        slots_[i].values = std::make_unique_for_overwrite<U[]>(std::size_t(kBlock));
}

WrappingState PrefixStream::state_before(Position b) const {
    // Block 0 starts with q(0), q(1), q(2), which the step does not make, and
    // its chain with the state at 2.
    if (b == 0) return {U(p_.a0), U(p_.a1), U(p_.a0) + U(p_.a1)};
    return wrapping_state_at(p_, b * kBlock - 1);
}

void PrefixStream::move_to(Position b) {
    if (supplied_) {
        wanted_.store(b, std::memory_order_release);
        Slot& slot = slots_[b % kSlots];
        while (slot.holds.load(std::memory_order_acquire) != b) std::this_thread::yield();
        values_ = slot.values.get();
    } else {
        const WrappingState before = b > 0 && b * kBlock == lo_ + kBlock ? after_ : state_before(b);
        after_ = make(slots_[0].values.get(), b, before);
        values_ = slots_[0].values.get();
    }
    lo_ = b * kBlock;
}

bool PrefixStream::make_ahead() {
    // The edge gave up every block before `wanted`; their slots are free.
    const Position wanted = wanted_.load(std::memory_order_acquire);
    if (wanted < 0) return false;
    if (ahead_ < wanted) ahead_ = wanted, aheadBefore_ = state_before(wanted);
    if (ahead_ >= wanted + kSlots || ahead_ * kBlock > p_.n) return false;
    Slot& slot = slots_[ahead_ % kSlots];
    refilling_ = slot.holds.load(std::memory_order_relaxed) >= 0;
    aheadBefore_ = make(slot.values.get(), ahead_, aheadBefore_);
    slot.holds.store(ahead_, std::memory_order_release);
    ++ahead_;
    return true;
}

void PrefixStream::wait_until_ahead() {
    if (!supplied_) return;
    const Position target = std::min(wanted_.load(std::memory_order_relaxed) + kSlots - 1, p_.n / kBlock);
    while (slots_[target % kSlots].holds.load(std::memory_order_acquire) != target) std::this_thread::yield();
}

WrappingState PrefixStream::make(U* out, Position b, WrappingState c0) const {
    const U A = U(p_.A), B = U(p_.B), C = U(p_.C);
    const Position count = std::min(kBlock, p_.n + 1 - b * kBlock);
    if (b == 0 || count < kBlock) {
        Position i = 0;
        if (b == 0) {
            const U q[3] = {0, 2 * U(p_.a0), 2 * (U(p_.a0) + U(p_.a1))};
            for (; i < 3 && i < count; ++i) out[i] = q[i];
        }
        const WrappingStep step(p_);
        for (; i < count; ++i) {
            step(c0);
            out[i] = 2 * c0.sum;
        }
        return c0;
    }
    // Twelve plain locals, not states or arrays, which the compiler would
    // keep in memory, each step then waiting on a store and a load.
    const WrappingState c1 = part_(c0), c2 = part_(c1), c3 = part_(c2);
    U x0 = c0.x, y0 = c0.y, s0 = c0.sum, x1 = c1.x, y1 = c1.y, s1 = c1.sum;
    U x2 = c2.x, y2 = c2.y, s2 = c2.sum, x3 = c3.x, y3 = c3.y, s3 = c3.sum;
    for (Position j = 0; j < kPart; ++j) {
        const U t0 = A * x0 + B * y0 + C, t1 = A * x1 + B * y1 + C;
        const U t2 = A * x2 + B * y2 + C, t3 = A * x3 + B * y3 + C;
        x0 = y0, y0 = t0, s0 += t0, x1 = y1, y1 = t1, s1 += t1;
        x2 = y2, y2 = t2, s2 += t2, x3 = y3, y3 = t3, s3 += t3;
        out[j] = 2 * s0, out[kPart + j] = 2 * s1, out[2 * kPart + j] = 2 * s2, out[3 * kPart + j] = 2 * s3;
    }
    return {x3, y3, s3};
}

double PrefixStream::seconds_to_make() {
    if (p_.n < 2 * kBlock) return std::numeric_limits<double>::infinity();
    // The last slot is handed out only once the ring is that far ahead, so
    // nothing reads it yet; the first make brings its pages in.
    U* out = slots_[kSlots - 1].values.get();
    const WrappingState before = state_before(1);
    make(out, 1, before);
    const auto start = std::chrono::steady_clock::now();
    make(out, 1, before);
    return seconds_since(start);
}

namespace {

// The maker's CPU. A slot's lines were last read by the walk, so refilling it
// takes them back from the walk's cache: from another die that costs several
// times the arithmetic (45 to 75 us a block here, against 16 us on the walk's
// die), and the walk waits on the thread. Where two refills in a row take over
// 2.5 times a block made with no one else holding its lines, the thread moves
// to the next CPU, each CPU but the walk's once at most, and then stays on the
// one where its refills were quickest.
class Placement {
public:
    // `others`: every CPU but the walk's (empty where the walk is not kept on one).
    explicit Placement(const cpu_set_t& others) : others_(others), done_(CPU_COUNT(&others) < 2) {}

    void refilled(double seconds, double alone) {
        if (done_) return;
        const int cpu = sched_getcpu();
        if (seconds < bestSeconds_) bestSeconds_ = seconds, bestCpu_ = cpu;
        slow_ = seconds > 2.5 * alone ? slow_ + 1 : 0;
        if (slow_ < 2) return;
        slow_ = 0;
        while (++next_ < CPU_SETSIZE && !CPU_ISSET(next_, &others_)) {}
        if (next_ < CPU_SETSIZE) return pin(next_);
        done_ = true;
        if (bestCpu_ >= 0) pin(bestCpu_);
    }

private:
    static void pin(int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }

    cpu_set_t others_;
    int next_ = -1, slow_ = 0, bestCpu_ = -1;
    double bestSeconds_ = std::numeric_limits<double>::infinity();
    bool done_;
};

}  // namespace

PrefixMaker::PrefixMaker(PrefixStream& a, PrefixStream& b, WalkerCpu& cpu) : cpu_(cpu) {
    thread_ = std::thread([this, &a, &b] { make_ahead_until_stopped(a, b); });
    cpu_.keep();
}

void PrefixMaker::make_ahead_until_stopped(PrefixStream& a, PrefixStream& b) {
    cpu_.keep_off();
    Placement placement(cpu_.others());
    const double alone = a.seconds_to_make();
    IdleWait idle;
    while (!stop_.load(std::memory_order_relaxed)) {
        bool made = false;
        for (PrefixStream* s : {&a, &b}) {  // both, always
            const auto start = std::chrono::steady_clock::now();
            if (!s->make_ahead()) continue;
            made = true;
            if (s->refilling())
                placement.refilled(seconds_since(start), alone);
        }
        idle.after(made);
    }
}

PrefixMaker::~PrefixMaker() {
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
}

}  // namespace morvilan
