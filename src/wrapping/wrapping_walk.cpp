#include "wrapping/wrapping_walk.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "core/clock.h"
#include "core/parallel.h"
#include "core/plain_search.h"
#include "floor/floor_chunks.h"
#include "wrapping/coarse_make.h"
#include "wrapping/coarse_walk.h"
#include "wrapping/prefix_stream.h"
#include "wrapping/wrapping_total.h"

namespace morvilan {

namespace {

using U = std::uint64_t;

// The walk between two left edges: left edge l, right edge r, the sum of terms
// l..r, and the two terms before each edge's next one.
struct Walk {
    Position l, r;
    U sum;
    U rx, ry;  // terms r - 1 and r
    U lx, ly;  // terms l - 2 and l - 1
    Position bestLen, bestL;
    // Whether sum and the terms are those at l and r: the ways on prefix sums
    // or their top bits move the positions only (see with_terms).
    bool terms = true;
};

class Steps {
public:
    Steps(const Params& p, Value total)
        : A_(U(p.A)), B_(U(p.B)), C_(U(p.C)), n_(p.n), total_(total) {}

    // Left edges up to `last`, with branches. Stops where the right edge
    // reaches n, before that left edge's record.
    void branches(Walk& w, Position last) const { branches_until<false>(w, last, n_); }
    // The same, stopping also where the right edge reaches rLast with that
    // left edge's grow not done. Apart, so that the walk's own loop keeps
    // no check of it (12% of a walk whose right edge trails, on one core).
    void branches(Walk& w, Position last, Position rLast) const {
        branches_until<true>(w, last, std::min(n_, rLast));
    }

private:
    template <bool Capped>
    void branches_until(Walk& w, Position last, Position rEnd) const {
        // Locals, not the walk's fields: a store to one of those might be to
        // a member of this, which would then be read again at every step.
        const U A = A_, B = B_, C = C_;
        const Position n = n_;
        const Value total = total_;
        Position l = w.l, r = w.r, bestLen = w.bestLen, bestL = w.bestL;
        U sum = w.sum, rx = w.rx, ry = w.ry, lx = w.lx, ly = w.ly;
        for (; l <= last && !answer_settled(total, bestLen); ++l) {
            while (r < (Capped ? rEnd : n) && Value(sum + sum) < total) {
                const U t = A * rx + B * ry + C;
                rx = ry, ry = t, sum += t, ++r;
            }
            if (r == n || (Capped && r == rEnd && Value(sum + sum) < total)) break;
            if (r - l < bestLen && Value(sum + sum) >= total) bestLen = r - l, bestL = l;
            const U t = A * lx + B * ly + C;
            lx = ly, ly = t, sum -= t;
        }
        w = {l, r, sum, rx, ry, lx, ly, bestLen, bestL};
    }

public:
    // The same, one edge move a step, chosen by masks: both edges' next terms
    // are made every step, and the one that moves is taken.
    void moves(Walk& w, Position last) const {
        Position l = w.l, r = w.r, bestLen = w.bestLen, bestL = w.bestL;
        U sum = w.sum, rx = w.rx, ry = w.ry, lx = w.lx, ly = w.ly;
        while (l <= last && r < n_ && !answer_settled(total_, bestLen)) {
            const U nextR = A_ * rx + B_ * ry + C_, nextL = A_ * lx + B_ * ly + C_;
            const bool reaches = Value(sum + sum) >= total_;
            const bool grow = (r < n_) & !reaches;
            const bool record = !grow & reaches & (r - l < bestLen);
            bestLen = record ? r - l : bestLen;
            bestL = record ? l : bestL;
            const U g = U(0) - U(grow);
            sum += (nextR & g) | ((U(0) - nextL) & ~g);
            const U rx2 = (ry & g) | (rx & ~g), ry2 = (nextR & g) | (ry & ~g);
            const U lx2 = (lx & g) | (ly & ~g), ly2 = (ly & g) | (nextL & ~g);
            rx = rx2, ry = ry2, lx = lx2, ly = ly2;
            r += grow;
            l += !grow;
        }
        w = {l, r, sum, rx, ry, lx, ly, bestLen, bestL};
    }

private:
    U A_, B_, C_;
    Position n_;
    Value total_;
};

// Once the right edge is at n it stays there, and a left edge is recorded if
// its window to n reaches the total and is shorter than every one before: of
// the left edges from w.l on only the last whose window reaches the total can
// be the answer. It is looked for from the end back, in blocks that double.
void finish_at_n(const Params& p, Value total, Walk& w) {
    const U A = U(p.A), B = U(p.B), C = U(p.C);
    Position found = 0;
    for (Position hi = p.n, size = 64; hi >= w.l && found == 0; hi -= size, size *= 2) {
        const Position lo = std::max(w.l, hi - size + 1);
        // The prefix sum before lo and the two terms that make term lo (lo >= 3).
        const WrappingState at = wrapping_state_at(p, lo - 1);
        U x = at.x, y = at.y, before = at.sum;
        for (Position l = lo; l <= hi; ++l) {
            const U window = U(total) - before;
            if (Value(window + window) >= total) found = l;
            const U t = A * x + B * y + C;
            x = y, y = t, before += t;
        }
    }
    if (found != 0 && p.n - found < w.bestLen) w.bestLen = p.n - found, w.bestL = found;
    w.l = p.n + 1;
}

// The walk at edges l and r, its positions only, as the ways that move only
// positions leave it.
Walk positions_at(Position l, Position r, Position bestLen, Position bestL) {
    return {l, r, 0, 0, 0, 0, 0, bestLen, bestL, false};
}

// Its generator states and sum placed by matrix powers, for the ways that make
// terms, once a way that moved only positions has moved it. Only then: the two
// powers cost some 6 us, which every slice of every sample of those ways paid,
// and which made up half of a sample's time on top bits.
void with_terms(const Params& p, Walk& w) {
    if (w.terms) return;
    const WrappingState R = wrapping_state_at(p, w.r), L = wrapping_state_at(p, std::min(w.l, p.n + 1) - 1);
    w = {w.l, w.r, R.sum - L.sum, R.x, R.y, L.x, L.y, w.bestLen, w.bestL, true};
}

// The first k in [from, end) with reaches(q(k)), or end: one tight loop a block.
template <class Reaches>
Position first_reaching(PrefixStream& stream, Position from, Position end, const Reaches& reaches) {
    Position k = from;
    while (k < end) {
        Position count;
        const U* d = stream.from(k, count);
        count = std::min(count, end - k);
        Position i = 0;
        while (i < count && !reaches(d[i])) ++i;
        k += i;
        if (i < count) break;
    }
    return k;
}

// Left edges up to `last` on the doubled prefix sums q: the window l..r
// reaches the total when q(r) - q(l - 1) does, so each run of one edge, the
// other held, is a loop over numbers already made. Where the runs are long
// this is several times the speed of making each term on the way. Stops like
// Steps::branches.
void prefix_steps(const Params& p, Value total, Walk& w, Position last, PrefixStream& column, PrefixStream& row) {
    Position l = w.l, r = w.r, bestLen = w.bestLen, bestL = w.bestL;
    U qr = row.at(r);
    while (l <= last && !answer_settled(total, bestLen)) {
        const U c = column.at(l - 1);
        if (Value(qr - c) < total) {
            r = std::min(p.n, first_reaching(row, r + 1, p.n + 1, [&](U q) { return Value(q - c) >= total; }));
            if (r == p.n) break;
            qr = row.at(r);
        }
        // Left edges l..k all reach the total with the right edge at r, the
        // last of them with the shortest window.
        const Position k = first_reaching(column, l, last, [&](U q) { return Value(qr - q) < total; });
        if (r - k < bestLen) bestLen = r - k, bestL = k;
        l = k + 1;
    }
    w = positions_at(l, r, bestLen, bestL);
}

// One edge move on the prefix sums, q(r) and q(l - 1) given: the left edge's
// record and drop if the window reaches the total, else the right edge's grow
// (r < n). Returns whether the window reached it.
struct PrefixMove {
    Position l, r, bestLen, bestL;
    bool step(U qr, U qc, Value total) {
        const bool reaches = Value(qr - qc) >= total;
        // Masks, not selects: under a total that is not positive nearly every
        // left edge is a record, but not every step, and a branch would guess
        // (Steps::moves keeps its branch, which wins where records are rare).
        const U record = U(0) - U(reaches & (r - l < bestLen));
        bestLen = Position((U(r - l) & record) | (U(bestLen) & ~record));
        bestL = Position((U(l) & record) | (U(bestL) & ~record));
        r += !reaches, l += reaches;
        return reaches;
    }
};

// The same on the prefix sums, one edge move a step as in Steps::moves: the
// values both edges would read next are loaded before the step decides which
// edge moves, so that no load waits on that decision. A batch of steps stays
// inside both edges' blocks (with the values one past them), keeps r <= n
// and does not pass `last`.
void prefix_moves(const Params& p, Value total, Walk& w, Position last, PrefixStream& column, PrefixStream& row) {
    PrefixMove m{w.l, w.r, w.bestLen, w.bestL};
    while (m.l <= last && m.r < p.n && !answer_settled(total, m.bestLen)) {
        Position rc, cc;
        const U* R = row.from(m.r, rc);         // R[0] = q(r)
        const U* L = column.from(m.l - 1, cc);  // L[0] = q(l - 1)
        const Position steps = std::min({rc - 1, cc - 1, last - m.l + 1, p.n - m.r});
        if (steps <= 0) {
            // An edge's next value is in its next block: one move on its own.
            m.step(R[0], L[0], total);
            continue;
        }
        U qr = R[0], qc = L[0];
        Position i = 0, j = 0;
        for (Position s = 0; s < steps; ++s) {
            const U nextR = R[i + 1], nextC = L[j + 1];
            const bool reaches = m.step(qr, qc, total);
            // Masks, not selects, which the compiler may turn into a branch.
            const U g = U(0) - U(!reaches);
            qr = (nextR & g) | (qr & ~g);
            qc = (qc & g) | (nextC & ~g);
            i += !reaches, j += reaches;
        }
    }
    w = positions_at(m.l, m.r, m.bestLen, m.bestL);
}

constexpr Position kPrefixFrom = Position(1) << 20;
static_assert(WrappingWalkOptions{}.warm_up == PrefixStream::kSlots * PrefixStream::kBlock);
constexpr Position kMakerFrom = Position(1) << 22;
// The first left edges by branches, and at most 2^16 moves of the right edge
// there: where the first grows run far (at `30000000 780 564 4 3 628 0` the
// right edge reached n at left edge 30), the ways on top bits then run them
// at a vector comparison of 64 positions, where branches took 2 ns a position.
constexpr Position kFirstByBranches = 4096, kFirstRightMoves = Position(1) << 16;
constexpr double kSampleSeconds = 1e-3;  // a way's sample and its warm-up, at most (about)
constexpr double kNever = std::numeric_limits<double>::infinity();  // seconds a left edge of a way that declined
constexpr double kNearTie = 1.25;  // a way this much slower than the best is about as good
constexpr Position kClearStretchTo = Position(1) << 24;  // stretches grow faster up to this (see below)

// The ways over the same walk: branches, moves, and runs or moves on the
// prefix sums, made by the walk (ways 2 and 3) or, with a CPU to spare, ahead
// by a thread (ways 4 and 5). The thread frees the walk from making them, but
// every number then comes over from the other core's cache, which where an
// edge passes numbers fast costs more than making them: so both are timed.
// The streams live as long as the walk: their positions only grow, whichever
// way moved the edges in between.
class Ways {
public:
    // The ways that are timed, in order; the top bits' streams get `coarseMakers` threads.
    Ways(const Params& p, Value total, std::vector<int> offered, int coarseMakers)
        : p_(p), total_(total), steps_(p, total), offered_(std::move(offered)), coarseMakers_(coarseMakers) {}
    const std::vector<int>& offered() const { return offered_; }
    // Left edges left, the right edge short of n, and the answer not settled.
    bool going(const Walk& w) const { return w.l <= p_.n && w.r < p_.n && !answer_settled(total_, w.bestLen); }

    // The first left edges up to `last` by branches, the right edge's moves
    // up to rLast (see Steps::branches).
    void first_by_branches(Walk& w, Position last, Position rLast) {
        with_terms(p_, w);
        steps_.branches(w, last, rLast);
    }

    // Left edges up to `last`, one of the ways.
    void walk(int way, Walk& w, Position last) {
        if (way < 2) with_terms(p_, w);
        if (way == 0) return steps_.branches(w, last);
        if (way == 1) return steps_.moves(w, last);
        if (way >= kCoarse) return coarse_walk(way, w, last);
        std::unique_ptr<PrefixStream>* s = streams(way);
        if (way % 2 == 0) prefix_steps(p_, total_, w, last, *s[0], *s[1]);
        else prefix_moves(p_, total_, w, last, *s[0], *s[1]);
    }

    // Before a way is timed, untimed: its streams as they are once the way has
    // run for long. Their blocks at the edges are made; the thread's ring is
    // filled, and then a ring's worth of left edges is walked, after which the
    // ring is only as full as the thread keeps it against the walk. A sample
    // taken from a full ring alone would hide a thread slower than the walk:
    // one on another die, which has to take every line of a slot back from
    // the walk's cache before it refills it, timed at 1.3 ns a left edge on
    // such a sample and then ran at 4 ns.
    //
    // The ring's worth is walked in sixteenths, and stops once it has taken
    // `budget` seconds: a way that slow would lose its sample anyway, and
    // where each left edge moves the right edge far, a ring's worth of left
    // edges takes long.
    void prime(int way, Walk& w, Position last, Position warm_up, double budget) {
        if (way < 2) return;
        if (way >= kCoarse) {
            std::unique_ptr<CoarseStream>* s = coarse_streams(way);
            if (!s) return;
            s[0]->top(w.l - 1);
            s[1]->top(w.r);
            if (way == kCoarseOwn) return;
            s[0]->wait_until_ahead();
            s[1]->wait_until_ahead();
        } else {
            std::unique_ptr<PrefixStream>* s = streams(way);
            s[0]->at(w.l - 1);
            s[1]->at(w.r);
            if (way < 4) return;
            s[0]->wait_until_ahead();
            s[1]->wait_until_ahead();
        }
        const Position end = std::min(last, w.l + warm_up - 1);
        const auto start = std::chrono::steady_clock::now();
        while (w.l <= end && going(w) && seconds_since(start) < budget)
            walk(way, w, std::min(end, w.l + std::max<Position>(warm_up / 16, 1) - 1));
    }

    static constexpr int kCoarse = 6, kCoarseOwn = 7;

    // Way 6's streams and their makers, now, at the walk's edges: the makers
    // then fill the rings from there while the walk times the other ways.
    void start_makers(const Walk& w) {
        if (!coarse_walk_available() || !open_coarse()) return;
        coarse_[0]->expect(w.l - 1);
        coarse_[1]->expect(w.r);
    }

private:
    // Way 6's or 7's streams, made once; null where the machine lacks the walk
    // or no thread can be made.
    std::unique_ptr<CoarseStream>* coarse_streams(int way) {
        if (!coarse_walk_available()) return nullptr;
        if (way == kCoarse) return open_coarse() ? coarse_ : nullptr;
        if (!ownCoarse_[0])
            ownCoarse_[0] = std::make_unique<CoarseStream>(p_, false), ownCoarse_[1] = std::make_unique<CoarseStream>(p_, false);
        return ownCoarse_;
    }

    bool open_coarse() {
        if (coarse_[0]) return true;
        if (no_coarse_) return false;
        try {
            coarse_[0] = std::make_unique<CoarseStream>(p_);
            coarse_[1] = std::make_unique<CoarseStream>(p_);
            makers_ = std::make_unique<CoarseMakers>(std::vector<CoarseStream*>{coarse_[0].get(), coarse_[1].get()},
                                                     coarseMakers_, walker_cpu());
        } catch (const std::system_error&) {
            coarse_[0].reset(), coarse_[1].reset();
            no_coarse_ = true;
        }
        return !no_coarse_;
    }

    void coarse_walk(int way, Walk& w, Position last) {
        std::unique_ptr<CoarseStream>* s = coarse_streams(way);
        if (!s) return prefix_steps(p_, total_, w, last, *streams(2)[0], *streams(2)[1]);
        CoarseWalk c{w.l, w.r, w.bestLen, w.bestL};
        coarse_steps(p_, total_, c, last, *s[0], *s[1]);
        w = positions_at(c.l, c.r, c.bestLen, c.bestL);
    }

    std::unique_ptr<PrefixStream>* streams(int way) {
        if (way >= 4 && !supplied_[0] && !no_thread_) open_supplied();
        std::unique_ptr<PrefixStream>* s = way >= 4 && supplied_[0] ? supplied_ : own_;
        if (!s[0]) s[0] = std::make_unique<PrefixStream>(p_, false), s[1] = std::make_unique<PrefixStream>(p_, false);
        return s;
    }

    void open_supplied() {
        try {
            supplied_[0] = std::make_unique<PrefixStream>(p_, true);
            supplied_[1] = std::make_unique<PrefixStream>(p_, true);
            thread_ = std::make_unique<PrefixMaker>(*supplied_[0], *supplied_[1], walker_cpu());
        } catch (const std::system_error&) {
            // No thread: those ways fall back to the walk's own streams.
            supplied_[0].reset(), supplied_[1].reset();
            no_thread_ = true;
        }
    }

    // Noted when the first thread is made, not before: the note is a system
    // call, which a walk that makes none need not pay (see wrapping_walk).
    WalkerCpu& walker_cpu() {
        if (!cpu_) cpu_ = std::make_unique<WalkerCpu>();
        return *cpu_;
    }

    const Params& p_;
    Value total_;
    std::unique_ptr<WalkerCpu> cpu_;  // before the threads, which keep off its CPU
    Steps steps_;
    std::vector<int> offered_;
    bool no_thread_ = false;
    std::unique_ptr<PrefixStream> own_[2], supplied_[2];  // the left edge's and the right edge's
    std::unique_ptr<PrefixMaker> thread_;                 // stops before the streams go
    bool no_coarse_ = false;
    std::unique_ptr<CoarseStream> coarse_[2], ownCoarse_[2];  // the left edge's and the right edge's
    std::unique_ptr<CoarseMakers> makers_;     // stop before the streams go
    int coarseMakers_;
};

// One walk on this thread alone, for the chunks walked from the floor: on top
// bits it makes itself, and where they leave too much open, a stretch by
// branches. Stops like Steps::branches, or where `stop` says so.
FloorWalk walk_alone(const Params& p, Value total, FloorWalk from, Position last, const FloorStop& stop) {
    constexpr Position kByBranches = 4096;
    CoarseStream column(p, false), row(p, false);
    const Steps steps(p, total);
    Walk w = positions_at(from.l, from.r, from.bestLen, from.bestL);
    auto going = [&] { return w.l <= last && w.r < p.n && !answer_settled(total, w.bestLen); };
    Position stretch = kFirstFloorStretch;
    while (going() && !stop({w.l, w.r, w.bestLen, w.bestL})) {
        const Position l = w.l, r = w.r, to = std::min(last, w.l + stretch - 1);
        CoarseWalk c{w.l, w.r, w.bestLen, w.bestL};
        coarse_steps(p, total, c, to, column, row);
        w = positions_at(c.l, c.r, c.bestLen, c.bestL);
        if (going() && w.l <= to) {
            with_terms(p, w);
            steps.branches(w, std::min(to, w.l + kByBranches - 1));
        }
        stretch = floor_stretch(l, r, w.l, w.r);
    }
    return {w.l, w.r, w.bestLen, w.bestL};
}

// Chunks from the floor under a positive total, where they pay (see
// floor_chunks_pay), on 3 CPUs or more: each chunk's walk makes its own top
// bits, at about 3.8 ns a left edge against the makers' walk's 2.5. At any
// pace from 4 CPUs on: at n = 3*10^7, nine random inputs whose right edge
// runs at 2 to 15 times the left edge's pace took 7 to 30% less on 4 CPUs,
// and on 3 four of them 5 to 15% more (whole process, medians of 5). Not on
// 2: there chunks were faster within one process, but a whole process,
// which starts the threads and touches the walks' fresh memory each run,
// took 1.2 to 1.5 times as long on nine inputs.
constexpr Position kFloorFrom = Position(1) << 22;
constexpr int kFloorCpus = 3, kFloorAnyPaceFrom = 4;

int floor_threads(const Params& p, Value total, const WrappingWalkOptions& o, const Walk& before, const Walk& w,
                  int cpus) {
    if (o.floorThreads == 0 || total <= 0 || !coarse_walk_available() || w.l > p.n || w.r >= p.n) return 0;
    if (o.floorThreads > 0) return o.floorThreads;
    if (o.forced >= 0 || p.n < kFloorFrom || cpus < kFloorCpus) return 0;
    return floor_chunks_pay({before.l, before.r, before.bestLen, before.bestL}, {w.l, w.r, w.bestLen, w.bestL}, cpus,
                            kFloorAnyPaceFrom)
               ? cpus
               : 0;
}

// The first left edges by the reference steps, until both edges are past
// terms 1 and 2 (which are a0 and a1, not made by the step); under a total
// far below 0 the right edge may stay at term 1 or 2 for millions of left
// edges. Not inlined: inside wrapping_walk its loop kept the left edge on
// the stack (`5000000 780 564 4 3 628 0`: 2.8 ns a left edge against 2.2).
[[gnu::noinline]] Walk first_left_edges(const Params& p, Value total) {
    Answer best = starting_answer(p.n);
    Value rx = p.a0, ry = p.a1, lx = p.a0, ly = p.a1, sum = 0;
    Position r = 0, l = 1;
    for (; l <= p.n && (l < 3 || r < 2); ++l) {
        while (r < p.n && wrap_add(sum, sum) < total) {
            ++r;
            sum = wrap_add(sum, next(p, r, rx, ry));
        }
        if (r - l < best.bestR - best.bestL && wrap_add(sum, sum) >= total) best = {l, r};
        sum = wrap_sub(sum, next(p, l, lx, ly));
    }
    // (rx, ry) now hold terms r - 1 and r: r >= 2, and from r = 2 on both are the state.
    return {l, r, U(sum), U(rx), U(ry), U(lx), U(ly), best.bestR - best.bestL, best.bestL};
}

}  // namespace

Answer wrapping_walk(const Params& p, Value total, const WrappingWalkOptions& o) {
    Walk w = first_left_edges(p, total);
    if (w.l > p.n) return {w.bestL, w.bestL + w.bestLen};
    // Setting up the prefix sums' streams, and the thread, costs what a short
    // walk takes altogether.
    // The CPUs are looked at only where a thread may be offered: the look is
    // a system call, about 0.6 us, and with the walker's own note (Ways) it
    // had made walks of n = 2048 to 2100 0.89 to 0.95 times the speed of the
    // reference's steps (one core, medians of 5001 alternating runs).
    const bool threadsMayHelp = p.n >= kMakerFrom || o.coarse > 0 || o.maker > 0;
    const int cpus = threadsMayHelp ? available_cpus() : 1;
    const bool spare = p.n >= kMakerFrom && cpus >= 2;
    const bool coarse = coarse_walk_available() && (o.coarse > 0 || (o.coarse < 0 && spare));
    // The prefix sums a thread makes only where their top bits cannot be: the
    // same numbers at four times the bytes, and a second thread that keeps
    // refilling its ring on the CPU the top bits' maker needs.
    const bool maker = o.maker > 0 || (o.maker < 0 && spare && !coarse_walk_available());
    // The ways likeliest to win first, so that the others' samples can stop
    // early (see below); the one that starts no thread before the one that
    // does, for a walk that settles within its first sample.
    std::vector<int> offered;
    // A total that is not positive is never settled by a record, and its
    // walk goes on to its end: the top bits' makers then start once the first
    // left edges by branches are done (below), and their way is timed last of
    // the first round, so that they fill the rings while the other ways are
    // timed. Opening and filling them had taken 1.2 to 1.8 ms on `5 3 1 1 0
    // 0` before the walk could time that way, most of it the first touch of
    // the rings' pages (2.7 MB took 1.2 ms on four threads); the first round
    // then took 2.7 to 3.0 ms, now 1.5 to 2.4.
    const bool makersFirst = coarse && total <= 0;
    if (coarse_walk_available() && p.n >= kPrefixFrom) offered.push_back(Ways::kCoarseOwn);
    if (coarse && !makersFirst) offered.push_back(Ways::kCoarse);
    offered.insert(offered.end(), {0, 1});
    if (p.n >= kPrefixFrom || maker) offered.insert(offered.end(), {2, 3});
    if (maker) offered.insert(offered.end(), {4, 5});
    if (makersFirst) offered.push_back(Ways::kCoarse);
    // Top bits: with AVX-512 one maker keeps ahead of the walk, two at most
    // are needed, and more only sit waiting for the ring to free a slot. The
    // AVX2 maker takes about 0.9 ns a position, and the walk with AVX2 reads
    // up to 2 positions a nanosecond where the left edge's runs are long: up
    // to four makers then (eight were no faster).
    const int makers = o.makers > 0 ? o.makers : std::clamp(cpus - 1, 1, coarse_make_available() ? 2 : 4);
    Ways ways(p, total, std::move(offered), makers);
    auto going = [&] { return ways.going(w); };
    // The samples together stay a small part of a short walk.
    const Position sample = std::clamp(p.n / 128, std::min(o.sample, Position(1) << 12), o.sample);
    // The first few thousand left edges by branches, which need nothing made
    // first: a walk that settles there (a positive total with small terms
    // often does within tens) is over before any stream or thread exists.
    const Walk before = w;
    if (o.forced < 0 && going())
        ways.first_by_branches(w, std::min(p.n, w.l + kFirstByBranches - 1), w.r + kFirstRightMoves);
    if (const int threads = going() ? floor_threads(p, total, o, before, w, cpus) : 0) {
        auto alone = [&](FloorWalk from, Position last, const FloorStop& stop) {
            return walk_alone(p, total, from, last, stop);
        };
        const FloorWalk f = floor_chunks(p.n, {w.l, w.r, w.bestLen, w.bestL}, alone, {threads, o.floorWarmUp});
        if (f.l != w.l || f.r != w.r) w = positions_at(f.l, f.r, f.bestLen, f.bestL);
    }
    if (o.forced < 0 && makersFirst && going()) ways.start_makers(w);
    Position stretch = o.stretch;
    int lastWay = -1;
    while (going()) {
        int way = o.forced;
        // Seconds per left edge of each way on a sample of its own: the
        // best, and the last stretch's way.
        double best = kNever, lastPerEdge = kNever, runnerUp = kNever;
        if (way < 0) {
            way = 0;
            // The last stretch's way first: the ways slower than it then stop
            // at a sixteenth of their sample.
            std::vector<int> order = ways.offered();
            if (const auto last = std::find(order.begin(), order.end(), lastWay); last != order.end())
                std::rotate(order.begin(), last, last + 1);
            for (const int trial : order) {
                if (!going()) break;
                ways.prime(trial, w, p.n, o.warm_up, std::min(best * double(sample), kSampleSeconds));
                if (!going()) break;
                // In sixteenths of the sample: a way already clearly slower
                // than the best so far stops there, which at eight ways a
                // stretch saves a good part of the time the samples take (one
                // about as fast goes on: a sixteenth, a few microseconds on
                // top bits, too often put the faster of two such ways
                // behind); and every way stops after a millisecond, which
                // where each left edge moves the right edge far is long enough
                // to tell the ways apart. A way that stops short of where it
                // was asked to (the walk on top bits, where they leave too
                // much open) declines.
                const Position first = w.l, end = std::min(p.n, w.l + sample - 1);
                const auto start = std::chrono::steady_clock::now();
                double seconds = 0;
                bool declined = false;
                do {
                    const Position to = std::min(end, w.l + std::max<Position>(sample / 16, 1) - 1);
                    ways.walk(trial, w, to);
                    seconds = seconds_since(start);
                    declined = going() && w.l <= to;
                } while (!declined && w.l <= end && going() && seconds < kNearTie * best * double(w.l - first) &&
                         seconds < kSampleSeconds);
                const double perEdge = !declined && w.l > first ? seconds / double(w.l - first) : kNever;
                if (trial == lastWay) lastPerEdge = perEdge;
                if (perEdge < best) runnerUp = best, best = perEdge, way = trial;
                else runnerUp = std::min(runnerUp, perEdge);
            }
            if (!going()) break;
        }
        // A way that wins again takes a stretch four times as long: the
        // samples of the ways that lose cost a good part of what a short
        // stretch takes. So does a way that wins by less than a quarter over
        // the last one (the top bits made by the walk or by a thread, say),
        // which is no change in the walk's character. The first stretches are
        // short, for walks whose character changes early (sums of terms that
        // grow without wrapping). A way that wins again at twice the speed of
        // every other takes one sixteen times as long, up to 2^24 left edges:
        // on `5 3 1 1 0 0` a round of samples cost 0.3 to 0.45 ms of a walk
        // of 50 to 60 ms, five rounds at four times, four at sixteen. (A way
        // not timed, forced or after every way declined, grows four times.)
        const bool again = way == lastWay || (lastPerEdge < kNever && lastPerEdge <= kNearTie * best);
        const bool clearly = way == lastWay && best < kNever && 2 * best <= runnerUp && stretch < kClearStretchTo;
        stretch = again ? std::min((clearly ? 16 : 4) * stretch, p.n) : o.stretch;
        lastWay = way;
        ways.walk(way, w, std::min(p.n, w.l + stretch - 1));
    }
    if (w.l <= p.n && w.r == p.n && !answer_settled(total, w.bestLen)) finish_at_n(p, total, w);
    return {w.bestL, w.bestL + w.bestLen};
}

}  // namespace morvilan
