#include "buffered/buffered_search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "buffered/checkpoints.h"
#include "buffered/chunk_walks.h"
#include "buffered/edge_walk.h"
#include "buffered/floor_search.h"
#include "buffered/one_sign_walk.h"
#include "buffered/running_max_walk.h"
#include "buffered/stepped_walk.h"
#include "linear/linear_checkpoints.h"
#include "signed/signed_checkpoints.h"
#include "core/clock.h"
#include "core/parallel.h"
#include "core/plain_search.h"
#include "buffered/speculation.h"
#include "buffered/tail_search.h"
#include "buffered/top_bits_walk.h"
#include "buffered/term_stream.h"

namespace morvilan {

namespace {

// By default, blocks grow with the sequence. A stream's start makes a whole
// block and touches its memory: at n = 10^5, blocks of 8 segments of 24576
// terms cost more than the reference's whole walk, and blocks of 4 of 1024
// made the buffered moves 1.2 to 1.5 times as fast. So with no helpers,
// segments are a 1024th of the sequence, from 1024 to 24576 terms, 4 side by
// side below 2^22 terms and 8 from there. With helpers and walks ahead, whose
// chunks and blocks such short ones made slower at n = 3*10^5 to 3*10^6 on 15
// CPUs, they are a 256th, from 2048 to 24576 terms, 8 side by side. Long
// sequences keep long blocks, whose start is paid once.
Position least_segment(Position n, const BufferedOptions& o, bool helpers) {
    if (o.segment > 0) return o.segment;
    return helpers ? std::clamp<Position>(n / 256, 2048, 24576) : std::clamp<Position>(n / 1024, 1024, 24576);
}
int chains_for(Position n, const BufferedOptions& o, bool helpers) {
    if (o.chains > 0) return std::min(o.chains, 8);
    return !helpers && n < (Position(1) << 22) ? 4 : 8;
}

// Checkpoints at most: 4096, or with helpers 32768. A block of one segment's
// run is one chain of divisions, which one helper makes: past 4096 * 24576
// terms (10^8) segments outgrew the blocks, and at n = 10^9 each stream made
// its terms at one division's latency, 4.7 ns a term, whatever the cores.
// 32768 checkpoints take 1 MB, and the sign pairs' runs 4.5 MB while the
// totals pass lasts.
int most_checkpoints(const BufferedOptions& o, bool helpers) {
    if (o.maxCheckpoints > 0) return o.maxCheckpoints;
    return helpers ? 32768 : 4096;
}

StreamLayout layout_for(Position n, const BufferedOptions& o, bool helpers) {
    StreamLayout s{};
    s.n = n;
    const Position least = std::max<Position>(least_segment(n, o, helpers), 2);
    s.segment = std::max(least, ceil_div(n, most_checkpoints(o, helpers)));
    // A block holds up to `chains` whole segments, as many as fit the memory
    // of `chains` shortest segments; past one, a block is a run of one segment.
    const int chains = chains_for(n, o, helpers);
    const Position budget = least * chains;
    s.chains = int(std::clamp<Position>(budget / s.segment, 1, chains));
    s.block = s.chains > 1 ? s.segment * s.chains : budget;
    s.blocks = ceil_div(n, s.block);
    return s;
}

// At left edge 1 the right edge grows while the doubled sum of terms 1..r is
// short of the total. Where no prefix sum wraps, every segment whose largest
// prefix sum stays short is passed at once: the edge starts at the end of the
// last such segment before the first that reaches (or at n if none reaches).
// Where one may, the grow itself is searched for over the segments on
// `threads` CPUs: one walk's grow through a first window of 0.7 n terms
// (`2147483647 0 0 0 1 1 1000000000000000000`) had taken 8 of the 11 s on
// 15 CPUs. On one CPU the walk grows there itself.
WalkState first_state(const Params& p, const Checkpoints& c, int threads) {
    const Position n = p.n;
    Position r = 0;
    Value sum = 0;
    if (c.small && c.total > 0) {  // else the empty window at r = 0 already reaches
        r = n;
        for (std::size_t j = 0; j < c.at.size(); ++j)
            if (2 * c.at[j].peak >= c.total) {
                r = Position(j) * c.segment;
                break;
            }
        sum = prefix_at(c, r, n);
    } else if (c.total > 0 && threads > 1) {
        const Reached at = first_reaching_right_edge(p, c, threads);
        r = at.r, sum = at.prefix;
    }
    return {1, r, std::uint64_t(wrap_add(sum, sum))};
}

// Walks chunk by chunk. Where the walk ahead of a chunk started as the true
// walk arrives (and is far enough along), the true walk waits for it, takes
// its records and jumps to its end; elsewhere it walks the chunk itself. After a few misses in a row the
// walks ahead are stopped, and their cores are free again.
//
// The right edge never moves back: a chunk whose walk ahead grew its first
// right edge to below where the true walk's right edge already is will be
// missed. The true walk looks for such misses ahead every sixteenth of a
// chunk, and stops the walks ahead as soon as the misses behind and those
// sure ahead make three in a row: at n = 10^9, where the right edge ran
// ahead at 12 times the left one's pace, the first three chunks had taken
// 2.0 s of 3.1, their streams with one helper each.
int sure_misses_ahead(const EdgeWalk& walk, const Speculation& ahead, Position k, int wanted) {
    int sure = 0;
    for (Position j = k; j < ahead.chunks() && sure < wanted; ++j, ++sure) {
        const Position firstR = ahead.first_right(j);
        if (firstR < 0 || firstR >= walk.state().r) break;
    }
    return sure;
}

void walk_with_speculation(EdgeWalk& walk, Speculation& ahead, Position n, bool waitAlways) {
    constexpr int kMisses = 3;
    int misses = 0;
    for (Position k = 1; k < ahead.chunks(); ++k) {
        const Position step = std::max<Position>(1, ahead.length() / 16);
        bool sure = false;
        for (Position to = (k - 1) * ahead.length() + step; !sure; to = std::min(to + step, k * ahead.length())) {
            walk.run_through(to);
            if (walk.right_edge_at_end() || walk.settled() || to == k * ahead.length()) break;
            sure = !waitAlways && misses + sure_misses_ahead(walk, ahead, k, kMisses - misses) >= kMisses;
        }
        if (sure) break;
        if (walk.right_edge_at_end() || walk.settled()) break;
        walk.grow();
        if (walk.right_edge_at_end()) break;
        const Position guess = waitAlways ? ahead.result(k).firstR : ahead.first_right(k);
        if (guess != walk.state().r) {
            if (++misses == kMisses && !waitAlways) break;
            continue;
        }
        misses = 0;
        if (!waitAlways && !ahead.worth_waiting(k)) continue;
        const ChunkResult& res = ahead.result(k);
        if (res.firstR != walk.state().r) continue;  // cut short
        if (res.bestLen < n) walk.offer(res.bestLen, res.bestL);
        walk.jump(res.end);
        if (walk.right_edge_at_end()) break;
    }
    ahead.cancel();
}

// Each CPU gets at least 2^17 terms, about 0.6 ms of one chain of divisions
// here: at n = 3*10^5 fifteen threads made the checkpoints slower than one chain.
int cpus_worth_using(Position n) { return cpus_for_terms(n, 17); }

// Helper threads a stream of the walk, once no walk ahead holds a core: the
// CPUs beyond this thread's, shared by the two streams, as a share of a
// block's 8 segments each. One helper makes its chains at the divider's pace,
// which the right edge's runs outpace.
int stream_helpers(const BufferedOptions& o, int cpus) {
    if (o.helpersAfter >= 0) return o.helpersAfter;
    if (o.helpers >= 0) return o.helpers;
    const int each = (cpus - 1) / 2;
    return each >= 4 ? 4 : each >= 2 ? 2 : 1;
}

int tail_threads(const Params& p, const BufferedOptions& o) {
    return o.helpers >= 0 ? std::max(1, o.helpers) : cpus_worth_using(p.n);
}

// The answer from where the walk ended: with r = n only the left edge moves,
// and the last window that reaches the total is the last record.
Answer finish(const Params& p, const Checkpoints& c, const BufferedOptions& o, Stitched done) {
    return answer_at_end(p, c, done.at.l, done.at.r, done.bestLen, done.bestL, tail_threads(p, o));
}

struct Chunks {
    Position length, count;
    int workers;
};

// Where the sums may wrap and the walk is long, the walk on their top bits
// is tried, made by the other CPUs. Where the sums wrap at random, the walks
// ahead of chunks miss, and the edge steps load and compare a whole sum a
// move; but where the window is short and both edges step in turn, the edge
// moves were faster (a random 64-bit input at n = 3*10^7 went from 265 to 300
// ms on top bits).
bool top_bits_tried(const BufferedOptions& o, const Checkpoints& c, Position n, int cpus, WalkState from) {
    if (o.topBits == 0 || !TopBitsWalk::available()) return false;
    if (o.topBits == 1) return true;
    // Segments past 32768 terms (n past 2^30) make blocks whose rings and
    // makers' buffers would take the memory past 16 MB.
    // Trying costs about 1.5 ms (threads started, rings filled): below 2^21
    // left edges, random inputs at n = 1.5*10^6 that ran in 2 to 7 ms took 1.2
    // to 1.6 times as long.
    return !c.small && cpus >= 7 && c.segment <= 32768 && from.r < n && n - from.l >= (Position(1) << 21);
}

bool walk_ended(const Stitched& w, Position n, Value total) {
    return w.at.r == n || w.at.l > n || answer_settled(total, w.bestLen);
}

// Seconds per edge move of `run`, which moves the walk whose state `state_of`
// gives; `moves` the count.
template <class StateOf, class Run>
double timed_moves(StateOf state_of, Run run, double& moves) {
    const WalkState from = state_of();
    const auto start = std::chrono::steady_clock::now();
    run();
    const double seconds = seconds_since(start);
    const WalkState to = state_of();
    moves = double(to.l - from.l + to.r - from.r);
    return moves > 0 ? seconds / moves : 0;
}

// Seconds per edge move of a stretch through left edge `last`; `moves` the count.
template <class Walk>
double timed_stretch(Walk& walk, Position last, double& moves) {
    return timed_moves([&] { return walk.state(); }, [&] { walk.run_through(last); }, moves);
}

// The walk by stretches, each by the edge moves or the walk on top bits,
// whichever was the faster on a sample of each just before: 2^18 left edges
// after a warm-up of 2^16 (the edge moves' first blocks made, the top bits'
// rings filled first). A walk may change its character: under `100000000
// 742017312472373 50147362650804 905 -936 -683603649387588 -752269615766699`
// the edge moves were faster over the first million left edges, where both
// edges step in turn, and the top bits 2.5 times as fast over the rest, where
// the right edge runs far and then holds. The first stretch is 2^20 left
// edges, and a way that wins again takes one four times as long. Edge moves
// that win hand the walk to the walks ahead instead, which meet the true walk
// on some inputs (stretches of edge moves alone made two random inputs at n =
// 10^7 1.1 and 1.25 times as slow), unless the right edge is more than n/16
// ahead of the left (that one's, at 3.9*10^7 after the samples, where the
// walks ahead took 193 ms to miss three chunks). True where the walk ended,
// `w` its end; else `w` is where the other ways go on: the edge moves won,
// the top bits left too much open, or no thread could be made.
bool walk_by_stretches(const Params& p, const Checkpoints& c, const BufferedOptions& o, const StreamLayout& layout,
                       int cpus, Stitched& w) {
    constexpr Position kWarmUp = Position(1) << 16, kSample = Position(1) << 18, kFirstStretch = Position(1) << 20;
    constexpr double kWin = 1.1, kClearWin = 1.5;
    auto ended = [&] { return walk_ended(w, p.n, c.total); };
    auto stretch_end = [&](Position length) { return std::min(p.n, w.at.l + length - 1); };
    // The edge moves through `last`, and their seconds a move over the last `timed` left edges.
    auto by_edges = [&](Position last, Position timed) {
        EdgeWalk edges(p, c, layout, stream_helpers(o, cpus), w.at, w.bestLen, w.bestL);
        edges.stop_when_settled();
        edges.run_through(std::max(w.at.l - 1, last - timed));
        double moves = 0;
        const double perMove = edges.done() ? 0.0 : timed_stretch(edges, last, moves);
        w = {edges.state(), edges.best_length(), edges.best_left()};
        return perMove;
    };
    Position stretch = kFirstStretch;
    bool topBitsLast = false;
    for (bool first = true; !ended(); first = false) {
        const double byEdges = o.topBits < 0 ? by_edges(stretch_end(kWarmUp + kSample), kSample) : 0;
        if (ended()) break;
        std::optional<TopBitsWalk> top;
        try {
            top.emplace(p, c, cpus - 1);
        } catch (const std::system_error&) {
            return false;
        }
        // Where the walk goes on by the edge moves, from the top bits' state.
        auto hand_over = [&] {
            top->hand_over(w);
            return false;
        };
        bool kept = true;
        double byTopBits = 0;
        if (o.topBits < 0) {
            top->prime(w);
            kept = top->run_through(w, stretch_end(kWarmUp));
            if (kept && !ended()) {
                const Position last = stretch_end(kSample);
                double moves = 0;
                byTopBits = timed_moves([&] { return w.at; }, [&] { kept = top->run_through(w, last); }, moves);
            }
            if (!kept) return hand_over();
            if (ended()) break;
        }
        // A close call goes to the edge moves, which the walks ahead may
        // speed up: on samples within noise of each other, the top bits had
        // taken stretches where the edge moves were 1.15 times as fast.
        const bool topBits = o.topBits == 1 || kWin * byTopBits < byEdges;
        // Walks ahead start from a right edge near their chunk's first left
        // edge: one far ahead of the left edge they all miss, walking as far.
        if (!topBits && w.at.r - w.at.l < p.n / 16) return hand_over();
        stretch = !first && topBits == topBitsLast ? std::min(4 * stretch, p.n) : kFirstStretch;
        topBitsLast = topBits;
        // Top bits that win by half again go on to the end: each round of
        // samples cost 3 to 4 ms, 10 to 15% of the walk after the totals pass
        // of random 64-bit inputs at n = 3*10^7.
        if (o.topBits == 1 || kClearWin * byTopBits < byEdges) stretch = p.n;
        if (topBits && !top->run_through(w, stretch_end(stretch))) return hand_over();
        // The next samples, or this stretch, start with the edge moves.
        hand_over();
        if (!topBits) {
            top.reset();  // its makers, and the walk's CPU given back, before the edge moves' helpers start
            by_edges(stretch_end(stretch), 0);
        }
    }
    return true;
}

// The walk from `from`, with chunks of left edges walked ahead on the spare cores.
Answer speculative_search(const Params& p, const Checkpoints& c, const BufferedOptions& o, const StreamLayout& layout,
                          int helpers, int cpus, Chunks chunks, Stitched from) {
    EdgeWalk walk(p, c, layout, helpers, from.at, from.bestLen, from.bestL);
    walk.stop_when_settled();
    Speculation ahead(p, c, chunks.length, chunks.count, chunks.workers);
    walk_with_speculation(walk, ahead, p.n, o.waitAlways);
    if (helpers > 0 && !walk.done()) walk.use_helpers(stream_helpers(o, cpus));
    walk.run_through(p.n);
    return finish(p, c, o, {walk.state(), walk.best_length(), walk.best_left()});
}

// The true walk's streams while chunks walked ahead are stitched: small blocks
// of one chain, which start again cheaply after each jump.
StreamLayout stitching_layout(const Params& p, const Checkpoints& c) {
    return {p.n, c.segment, 1, 8192, ceil_div(p.n, 8192)};
}

// Every chunk of left edges walked at once from a guess, then stitched by the
// true walk from `from` (within the first chunk). Chunks are long enough to
// pay for their streams' start, and several a thread so that the threads stay
// busy; the true walk mostly walks short stretches until it meets a guessed
// walk.
Stitched stitched_walk(const Params& p, const Checkpoints& c, const BufferedOptions& o, int walkers, int helpers,
                       Stitched from, int missesToStop = 0) {
    const Position S = c.segment;
    const Position least = o.walkers < 0 && o.stitchProbe < 0 ? Position(1) << 20 : S;
    // The first chunk holds `from`'s left edge.
    const Position length = ceil_div(std::max({ceil_div(p.n, 4 * Position(walkers)), least, from.at.l}), S) * S;
    const ChunkWalks ahead(p, c, length, o.samples, walkers, from.at);
    return stitch(p, c, stitching_layout(p, c), helpers, ahead, from.at, from.bestLen, from.bestL, missesToStop);
}

Answer stitched_search(const Params& p, const Checkpoints& c, const BufferedOptions& o, int walkers, int helpers,
                       Stitched from) {
    return finish(p, c, o, stitched_walk(p, c, o, walkers, helpers, from));
}

// Whether a walk from a chunk's fresh start (fresh_start) soon meets the true
// walk, as where the window trails the left edge and its right edge waits
// there until the left edge is far enough ahead: checked on one probe, the
// true walk from `from` through a stretch of `probe` left edges from the next
// segment on and, on another thread meanwhile, a walk from the fresh start at
// the stretch's first left edge; they meet if both end it in the same state.
// `from` is then where the true walk is. Elsewhere such walks meet late or
// never: where the right edge runs ahead of the left, the walk that starts
// lower grows to the first window that reaches the total and stays below the
// true one. The guessed walk gets half as long again as the true one took;
// one slower than that would not pay as a chunk either.
bool fresh_walks_meet(const Params& p, const Checkpoints& c, const StreamLayout& layout, int helpers, Position probe,
                      Stitched& from) {
    const Position S = c.segment;
    const Position first = ceil_div(from.at.l, S) * S + 1, last = first + probe - 1;
    if (last >= p.n) return false;
    const StreamLayout small = stitching_layout(p, c);
    WalkState guessed{};
    std::atomic<bool> cancel{false}, done{false};
    auto walk_guess = [&] {
        EdgeWalk walk(p, c, small, 0, fresh_start(c, first, p.n), p.n, 0);
        walk.run_through(last, &cancel);
        guessed = walk.state();
        done = true;
    };
    std::thread guess;
    // Stopped and joined on every way out, an exception's too.
    struct Stop {
        std::thread& thread;
        std::atomic<bool>& cancel;
        ~Stop() {
            cancel = true;
            if (thread.joinable()) thread.join();
        }
    };
    try {
        guess = std::thread(walk_guess);
    } catch (const std::system_error&) {
        walk_guess();
    }
    {
        const Stop stop{guess, cancel};
        const auto start = std::chrono::steady_clock::now();
        EdgeWalk walk(p, c, layout, helpers, from.at, from.bestLen, from.bestL);
        walk.stop_when_settled();
        walk.run_through(last);
        from = {walk.state(), walk.best_length(), walk.best_left()};
        const double trueSeconds = seconds_since(start);
        while (!done && seconds_since(start) < 1.5 * trueSeconds)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return guessed.l == from.at.l && guessed.r == from.at.r;
}

// Chunks in a row that the true walk walks whole, its guessed walks missed,
// before the stitching after a probe stops. Where the walk changes band (a
// total past 2^62, a short window, both edges stepping in turn at random:
// `100000000 2153006776784223806 -503208 3 -3 -2451998363597916463
// 957146537969149611`), the probe's walks met but later chunks' did not,
// and the true walk walked them alone, in blocks of one chain: 1.04 s on 15
// CPUs, against 0.81 by the other ways without the probe.
constexpr int kStitchedMissesToStop = 2;

// The probe's left edges, or 0 for none (see BufferedOptions::stitchProbe).
// On 15 CPUs, of 16 random inputs with negative multipliers and divisors of
// 2^20 to 2^62 at n = 3*10^7, it took 9 to stitched chunks, which ran 1.3 to
// 2.6 times as fast as before (medians of 3 alternating runs; a window that
// trails the left edge by 398 terms: 177 -> 67 ms, one that trails by 158000:
// 233 -> 109). Where they do not meet the probe took 4.5 to 7 ms (20 where
// the window grew to 2 million terms in it), 2 to 12% of those walks. From
// two CPUs on: on two, 16 such inputs went from 1.8 to 7.9 times the
// reference's speed to 2.1 to 7.5 (those stitched 1.1 to 1.5 times as fast).
Position stitch_probe(const BufferedOptions& o, Position n, int cpus) {
    if (o.stitchProbe >= 0) return o.stitchProbe;
    return o.walkers < 0 && cpus >= 2 && n >= (Position(1) << 23) ? Position(1) << 18 : 0;
}

bool floor_sample_wanted(const Params& p, const Checkpoints& c, const BufferedOptions& o, int cpus) {
    return o.floorThreads != 0 && o.walkers < 0 && c.total > 0 && (cpus >= 2 || o.floorThreads > 0) &&
           p.n >= (Position(1) << 22);
}

int floor_threads_for(const Params& p, const Checkpoints& c, const BufferedOptions& o, const Stitched& before,
                      const Stitched& now, int cpus) {
    if (o.floorThreads == 0 || c.total <= 0 || now.at.l > p.n || now.at.r >= p.n) return 0;
    if (o.floorThreads > 0) return o.floorThreads;
    return o.walkers < 0 ? floor_search_threads(p, c, before, now, cpus) : 0;
}

// The reference's steps through left edge `last` in four stretches: seconds a
// move in the fastest. Where one edge runs alone its terms are one chain, and
// where both move their chains overlap: at n = 2*10^6 the right edge ran
// ahead for the first 62500 left edges at 5 ns a move, and both edges then
// went on at 3.4, which the buffered moves did not beat.
double fastest_quarter(SteppedWalk& steps, Position last) {
    const Position from = steps.state().l;
    double fastest = 0, moves = 0;
    for (int k = 1; k <= 4 && !steps.done(); ++k) {
        const double perMove = timed_stretch(steps, from + (last - from) * k / 4, moves);
        if (moves > 0 && (fastest == 0 || perMove < fastest)) fastest = perMove;
    }
    return fastest;
}

// Whether the buffered moves may win back their start over the rest of the
// walk, from a stretch of the reference's steps (`stepped` seconds a move over
// `moves` moves, from `first` to `at`). Each buffered move that needs a term
// made costs at least what making it costs: the left edge reads the right
// edge's blocks where it is less than a block behind, else it needs its own.
// Their start makes a whole block for each stream it opens and maps the memory
// of its two slots, in all about 4 ms on wrapping dividends here: at n = 3*10^5
// that is more than the reference's whole walk.
// The moves left after `at` (every left edge's, and the right edge's at the
// pace of the stretch from `first`, whose first run may have been long, up to
// n), and the terms the buffered moves make for them.
struct RestOfWalk {
    double moves, made;
    bool ownLeftBlocks;
};

RestOfWalk rest_of_walk(const Params& p, const StreamLayout& layout, bool helpers, WalkState first, WalkState at) {
    const double leftMoves = double(std::max<Position>(1, at.l - first.l)), rightMoves = double(at.r - first.r);
    const double restLeft = double(p.n - at.l + 1);
    const double restRight = std::min(double(p.n - at.r), restLeft * rightMoves / leftMoves);
    const bool ownLeftBlocks = helpers || at.r - at.l >= layout.block || at.r < at.l - 1;
    return {restLeft + restRight, restRight + (ownLeftBlocks ? restLeft : 0), ownLeftBlocks};
}

bool buffered_may_pay(const Params& p, const StreamLayout& layout, bool helpers, WalkState first, WalkState at,
                      double stepped, double perTerm) {
    if (at.l <= first.l) return true;
    const RestOfWalk rest = rest_of_walk(p, layout, helpers, first, at);
    const double streams = rest.ownLeftBlocks ? 2 : 1;
    const double slotPages = double(layout.block + TermStream::kLookahead) * double(sizeof(Value)) / 4096;
    const double start = streams * (perTerm * double(layout.block) + 2 * slotPages * seconds_per_page_touched());
    return rest.moves * stepped - rest.made * perTerm > start;
}

// The steps through to n. Once the right edge is there, the segments after the
// left edge's are searched from the end; only where none of them holds a left
// edge whose window reaches the total (a later one would be the last record)
// does the walk go on through the rest of its own segment, from the state it
// holds, rather than making that segment from its start.
Answer stepped_to_end(const Params& p, const Checkpoints& c, const BufferedOptions& o, SteppedWalk& steps) {
    steps.run_through(p.n);
    const WalkState at = steps.state();
    if (at.r != p.n || at.l > p.n) return finish(p, c, o, {at, steps.best_length(), steps.best_left()});
    const Position segmentEnd = std::min(p.n, ((at.l - 1) / c.segment + 1) * c.segment);
    const Position later = segmentEnd < p.n ? last_reaching_left_edge(p, c, segmentEnd + 1, tail_threads(p, o)) : 0;
    if (later == 0) steps.run_left_edge_through(segmentEnd);
    Position bestLen = steps.best_length(), bestL = steps.best_left();
    if (later > 0 && p.n - later < bestLen) bestLen = p.n - later, bestL = later;
    return {bestL, bestL + bestLen};
}

// The kept buffered moves through to n. A walk may change its character:
// under one input at n = 5*10^4 the right edge fell behind the left at a fifth
// of its pace, then moved with it in lockstep, where the reference's steps
// went at 3.4 ns a move and the buffered moves, each edge making its own
// terms, at 4.2. So at n/8, n/4 and n/2, where the right edge's moves a left
// edge's since the last look are far from the sample's (from `sampled` to
// `now`), the steps are timed again on a short stretch, and the faster way
// goes on. (Timing them at every look, which restarts the buffered streams,
// cost 3 to 15% on most random inputs at that length.)
template <class BufferedFrom>
Answer buffered_to_end(const Params& p, const Checkpoints& c, const BufferedOptions& o, std::unique_ptr<EdgeWalk> walk,
                       const BufferedFrom& buffered_from, Position sample, WalkState sampled, WalkState now) {
    auto pace = [](WalkState from, WalkState to) {
        return double(to.r - from.r) / double(std::max<Position>(1, to.l - from.l));
    };
    const double sampledPace = pace(sampled, now);
    double moves = 0;
    for (Position next = std::max(now.l + sample, p.n / 8); next < p.n; next = std::min(p.n, 2 * next)) {
        const WalkState from = walk->state();
        const double buffered = timed_stretch(*walk, next, moves);
        if (walk->done() || moves <= 0) break;
        const double g = pace(from, walk->state());
        if (g <= 1.5 * sampledPace + 0.05 && g >= sampledPace / 1.5 - 0.05) continue;
        SteppedWalk steps(p, c, walk->state(), walk->best_length(), walk->best_left());
        const Position look = std::max(4 * c.segment, p.n / 64);
        const double perStep = timed_stretch(steps, std::min(p.n, steps.state().l + look - 1), moves);
        if (steps.done() || perStep < buffered) {
            walk.reset();
            return stepped_to_end(p, c, o, steps);
        }
        walk.reset();
        walk = buffered_from(steps.state(), steps.best_length(), steps.best_left());
    }
    walk->run_through(p.n);
    return finish(p, c, o, {walk->state(), walk->best_length(), walk->best_left()});
}

// The steps' first stretch is n/16 left edges up to 2^19: it only times
// them, and at n = 10^9, where a right edge ran ahead at twice the left's
// pace, n/16 left edges of steps had taken 3 s of a 6 s run on any number of
// CPUs. Up to 2^21, the stretch took about 35 ms of walks of 0.3 to 0.5 s on
// one and two CPUs at n = 3*10^7 (negative multipliers, divisors past 2^40);
// at 2^19, six of them took 3 to 17% less at best (medians within noise), and
// three whose dividends wrap, where the steps win, the same or 8% less.
constexpr Position kLongestSteppedStart = Position(1) << 19;

// With no walks ahead, the reference's own steps walk a first stretch of left
// edges, timed, and the buffered moves are tried only where they may be faster
// (above), as with slow divisions that chains side by side do not speed up,
// where the streams are then never made. Otherwise the buffered moves walk two
// blocks of left edges, so that they make blocks as they go on (timed within
// a block, the moves came out at 2 ns on wrapping dividends and then took
// 3.7), timed less the streams' making of their first blocks and first touch
// of their memory, and the faster way per edge move takes the rest.
Answer walk_the_faster_way(const Params& p, const Checkpoints& c, const BufferedOptions& o, const StreamLayout& layout,
                           int helpers, Stitched from) {
    auto buffered_from = [&](WalkState from, Position bestLen, Position bestL) {
        auto walk = std::make_unique<EdgeWalk>(p, c, layout, helpers, from, bestLen, bestL);
        walk->stop_when_settled();
        return walk;
    };
    const WalkState first = from.at;
    if (o.stepped == 0) {
        auto walk = buffered_from(first, from.bestLen, from.bestL);
        walk->run_through(p.n);
        return finish(p, c, o, {walk->state(), walk->best_length(), walk->best_left()});
    }
    SteppedWalk steps(p, c, first, from.bestLen, from.bestL);
    const Position stretch = std::max(4 * c.segment, std::min(p.n / 16, kLongestSteppedStart));
    const double stepped = fastest_quarter(steps, std::min(p.n, stretch));
    const WalkState at = steps.state();
    double moves = double(at.l - first.l + at.r - first.r);
    const double perTerm = seconds_per_term_made(p, c, layout);
    const bool tried =
        o.stepped >= 2 || (o.stepped < 0 && buffered_may_pay(p, layout, helpers, first, at, stepped, perTerm));
    if (steps.done() || !tried) return stepped_to_end(p, c, o, steps);
    auto walk = buffered_from(at, steps.best_length(), steps.best_left());
    // Two blocks of left edges, so that an edge that moves at a third of the
    // other's pace still makes a block in the sample: in one block, a right
    // edge trailing at that pace took a whole block's making over a third of
    // the moves, and the buffered moves lost a walk they ran 1.15 times as fast.
    const Position sample = std::max(4 * c.segment, 2 * layout.block);
    // Helpers make the second block of each stream, and touch its memory,
    // while the walk reads the first: not timed either.
    if (helpers) walk->run_through(std::min(p.n, at.l + sample - 1));
    const double touched = walk->touch_seconds();
    const WalkState sampled = walk->state();
    const double buffered = timed_stretch(*walk, std::min(p.n, walk->state().l + sample - 1), moves);
    const double firstTouch = walk->touch_seconds() - touched;
    const WalkState now = walk->state();
    double perMove = moves > 0 ? buffered - firstTouch / moves : 0;
    if (!helpers && moves > 0) {
        // The walk makes its own blocks, and its first ones were made before
        // the sample: its pace from here on is its moves' over the sample,
        // less the blocks it made in it, plus the terms the rest needs made,
        // a move's share. (At n = 5*10^4 a sample that made one block of the
        // two it read came out at 2.85 ns a move, and the walk then went at
        // 5.3, where the steps went at 5.1.)
        const Position block = layout.block;
        const RestOfWalk rest = rest_of_walk(p, layout, helpers, sampled, now);
        const double blocks = double(now.r / block - sampled.r / block) +
                              (rest.ownLeftBlocks ? double((now.l - 1) / block - (sampled.l - 1) / block) : 0);
        const double walking = std::max(0.0, perMove - blocks * double(block) * perTerm / moves);
        perMove = walking + (rest.moves > 0 ? rest.made / rest.moves * perTerm : 0);
    }
    const bool keep = o.stepped == 3 || (o.stepped < 0 && perMove < stepped);
    if (walk->done() || o.stepped == 3) {
        walk->run_through(p.n);
        return finish(p, c, o, {walk->state(), walk->best_length(), walk->best_left()});
    }
    if (keep) return buffered_to_end(p, c, o, std::move(walk), buffered_from, sample, sampled, now);
    SteppedWalk rest(p, c, now, walk->best_length(), walk->best_left());
    walk.reset();
    return stepped_to_end(p, c, o, rest);
}

// Every chunk at once from its exact start: four chunks a thread, each a whole
// number of segments.
Position exact_chunk_length(const Params& p, const Checkpoints& c, int threads) {
    return ceil_div(ceil_div(p.n, 4 * Position(threads)), c.segment) * c.segment;
}

Answer exact_chunks_search(const Params& p, const Checkpoints& c, int threads) {
    return running_max_walk(p, c, exact_chunk_length(p, c, threads), threads);
}

// Where every term from the fifth on has one sign, every chunk at once from
// its exact start, even where sums wrap. Short segments (2048 terms or more,
// up to 2^17 of them): the walks' blocks are then several segments side by
// side, where one segment of 24576 terms (at n = 3*10^7) makes a block one
// chain of terms, each waiting on the one before. They divide the walk's
// segments, so that where the walk in bands declines (steps that may cross a
// band, with divisors past 2^60) the other ways go on from the same pass:
// made again, it had cost a declined input 1.46 times the time on 2 CPUs.
// Unless the walks' blocks would then be one chain where the least segment
// makes them two or more: at n = 10^9, 1.26 s against 1.08 on 15 CPUs.
Position one_sign_segment(Position n, Position segment) {
    const Position least = std::max<Position>(2048, ceil_div(n, Position(1) << 17));
    Position k = std::max<Position>(1, segment / least);
    while (segment % k != 0) --k;
    constexpr Position kLongestOfTwoChains = 8192;
    return segment / k <= kLongestOfTwoChains || least > kLongestOfTwoChains ? segment / k : least;
}

// The same checkpoints, k segments to one.
Checkpoints coarser(Checkpoints fine, Position k) {
    if (k == 1) return fine;
    Checkpoints c;
    c.segment = fine.segment * k, c.total = fine.total, c.small = fine.small;
    c.at.resize(ceil_div(Position(fine.at.size()), k));
    for (std::size_t j = 0; j < c.at.size(); ++j) {
        c.at[j] = fine.at[j * std::size_t(k)];
        for (std::size_t i = j * std::size_t(k); i < std::min(fine.at.size(), (j + 1) * std::size_t(k)); ++i)
            c.at[j].peak = std::max(c.at[j].peak, fine.at[i].peak);
    }
    return c;
}

struct OneSignResult {
    std::optional<Answer> answer;
    std::optional<Checkpoints> checkpoints;  // where it declined: the walk's, for the other ways
};

OneSignResult one_sign_search(const Params& p, const StreamLayout& layout, int cpus, int threads) {
    // Where a step may cross a band even under a total of 0 (whose band and
    // gap are the widest), the walk in bands declines whatever the total, and
    // its pass would only cost the other ways time (1.1 times as long on 2
    // CPUs at n = 3*10^7, m near 2^62).
    if (steps_may_cross_bands(magnitude(p.D), 0)) return {};
    const Position segment = one_sign_segment(p.n, layout.segment);
    std::optional<OneSignCheckpoints> c = one_sign_checkpoints(p, segment, cpus);
    if (!c) return {};
    if (c->c.small) return {exact_chunks_search(p, c->c, threads), std::nullopt};
    if (std::optional<Answer> a =
            one_sign_walk(p, *c, first_state(p, c->c, cpus), exact_chunk_length(p, c->c, threads), threads))
        return {a, std::nullopt};
    return {std::nullopt, std::move(c->c)};
}

// With matrix powers checkpoints are cheap: for the chunks walked at once,
// short segments (up to 2^17 of them), which the walks' streams interleave.
std::optional<Checkpoints> fine_checkpoints(const Params& p, int cpus) {
    const Position segment = std::max<Position>(2048, ceil_div(p.n, Position(1) << 17));
    return linear_checkpoints(p, segment, cpus);
}

// The totals pass: in parallel where matrix powers place the generator, on
// residues and sign pairs where more than one core runs them, else as the
// reference makes it.
Checkpoints parallel_checkpoints(const Params& p, Position segment, int cpus) {
    if (std::optional<Checkpoints> linear = linear_checkpoints(p, segment, cpus)) return std::move(*linear);
    if (cpus >= 2)
        if (std::optional<Checkpoints> signs = signed_checkpoints(p, segment, cpus)) return std::move(*signs);
    return totals_with_checkpoints(p, segment);
}

// Checkpoints of the layout's segments: finer ones from a pass already made,
// taken several segments to one where the layout's segment is a multiple of
// theirs, else from the totals pass made again.
Checkpoints layout_checkpoints(const Params& p, const StreamLayout& layout, int cpus, std::optional<Checkpoints> finer) {
    if (finer && layout.segment % finer->segment == 0)
        return coarser(std::move(*finer), layout.segment / finer->segment);
    return parallel_checkpoints(p, layout.segment, cpus);
}

}  // namespace

Answer buffered_search(const Params& p, const BufferedOptions& o) {
    // Shorter sequences go by the reference's steps: at n = 2*10^4 the buffered
    // engine ran at 0.7 to 0.9 times their speed.
    const Position shortest = o.segment > 0 ? 2 * o.segment : 49152;
    if (p.n < shortest) return plain_search(p);
    const int cpus = cpus_worth_using(p.n);
    // Helpers from 2^20 terms: at n = 3*10^5 on 2 CPUs they made the walk 1.2
    // times as slow, and at 3*10^6 1.2 times as fast.
    const int helpers = o.helpers >= 0 ? o.helpers : cpus >= 2 && p.n >= (Position(1) << 20);
    const Answer start = starting_answer(p.n);
    const int exactWalkers = o.exactWalkers >= 0 ? o.exactWalkers : (cpus >= 2 ? cpus : 0);
    // Checkpoints from matrix powers on 8 CPUs or more: every chunk at once,
    // exactly where no prefix sum wraps, else from a guess and stitched;
    // where the guessed walks meet the true one soon, as they mostly do here.
    // Not where a step may cross the band of window sums that reach the
    // total: there the windows run far ahead in long runs of the right edge
    // and the guessed walks never meet (2 of 12 random inputs with divisors
    // of 2^53 to 2^61 took 707 ms stitched on 15 CPUs against 92 and 126 by
    // the other ways, `100000000 215 862 1 1 847 1971595451231986990`).
    std::optional<Checkpoints> fine;
    if (o.walkers < 0 && cpus >= 8) fine = fine_checkpoints(p, cpus);
    if (fine && fine->small && exactWalkers > 0) return exact_chunks_search(p, *fine, exactWalkers);
    const bool crossing = fine && steps_may_cross_bands(magnitude(p.D), fine->total);
    if (fine && !crossing)
        return stitched_search(p, *fine, o, cpus, helpers,
                               {first_state(p, *fine, cpus), start.bestR - start.bestL, start.bestL});
    const StreamLayout layout = layout_for(p.n, o, helpers);
    OneSignResult oneSign;
    if (exactWalkers > 0 && o.walkers <= 0 && !crossing && one_sign_of_terms(p) != 0) {
        oneSign = one_sign_search(p, layout, cpus, exactWalkers);
        if (oneSign.answer) return *oneSign.answer;
    }
    const Checkpoints checkpoints =
        layout_checkpoints(p, layout, cpus, oneSign.checkpoints ? std::move(oneSign.checkpoints) : std::move(fine));
    if (checkpoints.small && exactWalkers > 0) return exact_chunks_search(p, checkpoints, exactWalkers);
    Stitched from{first_state(p, checkpoints, o.walkers > 0 ? o.walkers : cpus), start.bestR - start.bestL,
                  start.bestL};
    if (o.walkers > 0) return stitched_search(p, checkpoints, o, o.walkers, helpers, from);
    // A walk whose guessed chunks meet it soon: every chunk at once,
    // stitched; at once where the window is short, else, on 8 CPUs or more,
    // only once the walk on top bits lost or declined. Where that wins it is
    // faster still, and a long window may change: `-38894795406124449
    // -10676175147472718 -38 16 -18335360888397993 -50133037662326042` trails
    // by 28000 at the probe's end and by up to 1.3 million later, where each
    // chunk's walk met the true one only after about as many left edges: 0.1
    // s on top bits, 0.8 s stitched on 15 CPUs; on two, where a chunk's walk
    // costs about what the true walk does, 1.5 s stitched against 0.7.
    const Position probe = crossing ? 0 : stitch_probe(o, p.n, cpus);
    bool meet = false;
    const Stitched beforeProbe = from;
    if (probe > 0) {
        meet = fresh_walks_meet(p, checkpoints, layout, stream_helpers(o, cpus), probe, from);
        if (walk_ended(from, p.n, checkpoints.total)) return finish(p, checkpoints, o, from);
    }
    // Under a positive total, where the probe's window ran ahead of the left
    // edge: chunks from the floor, which settle the walk or leave it further on.
    // Where no probe ran, a short sample of the walk tells.
    if (probe == 0 && floor_sample_wanted(p, checkpoints, o, cpus)) {
        from = floor_sample(p, checkpoints, from);
        if (walk_ended(from, p.n, checkpoints.total)) return finish(p, checkpoints, o, from);
    }
    if (const int threads = floor_threads_for(p, checkpoints, o, beforeProbe, from, cpus)) {
        from = floor_search(p, checkpoints, threads, from, o.floorWarmUp);
        if (walk_ended(from, p.n, checkpoints.total)) return finish(p, checkpoints, o, from);
    }
    if (probe > 0) {
        const Position window = from.at.r - from.at.l;
        if (meet && window <= probe / 64 && window >= -probe / 64) {
            // Where the walk changes later, so that its chunks no longer meet
            // the walks from fresh starts, the other ways go on.
            from = stitched_walk(p, checkpoints, o, std::max(cpus, 2), helpers, from, kStitchedMissesToStop);
            if (walk_ended(from, p.n, checkpoints.total)) return finish(p, checkpoints, o, from);
            meet = false;
        }
        meet = meet && cpus >= 8;
    }
    // Where the edge moves win, the walks ahead below.
    if (top_bits_tried(o, checkpoints, p.n, cpus, from.at) && walk_by_stretches(p, checkpoints, o, layout, cpus, from))
        return finish(p, checkpoints, o, from);
    if (meet) return stitched_search(p, checkpoints, o, std::max(cpus, 2), helpers, from);
    // Spare cores (beyond this thread and the two helpers, 16 at most) walk
    // chunks ahead, when there are enough of them to outpace this thread; a
    // chunk is long enough to pay for the streams' restart.
    const bool automatic = o.speculators < 0;
    const int spare = std::min(cpus - 3, 16);
    const int workers = automatic ? (spare >= 4 ? spare : 0) : o.speculators;
    if (workers > 0) {
        const Position S = layout.segment;
        const Position wanted = 4 * Position(workers) + 1;
        const Position least = automatic ? Position(1) << 20 : 1;
        const Position length = ceil_div(std::max(ceil_div(p.n, wanted), least), S) * S;
        const Position chunks = ceil_div(p.n, length);
        if (chunks >= 3 || !automatic)
            return speculative_search(p, checkpoints, o, layout, helpers, cpus, {length, chunks, workers}, from);
    }
    return walk_the_faster_way(p, checkpoints, o, layout, helpers, from);
}

}  // namespace morvilan
