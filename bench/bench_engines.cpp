// Times the reference steps and the faster engines side by side, in one process,
// on the same inputs, and prints their ratios (medians of the repetitions).
//   bench_engines [--quick | --periodic | --classes] [--input="n a0 a1 A B C D"]... [google benchmark flags]
// "1" rows pin the process to its first allowed CPU while they run, as taskset -c
// would, "2" rows to its first two; "all" rows use every CPU of the affinity mask.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "linear/fast_search.h"
#include "core/parallel.h"
#include "core/plain_search.h"
#include "solve.h"

using namespace morvilan;

namespace {

// The label is borrowed, not owned: for --input rows it points into a string held by main, which
// has to outlive every use of the Input. The label also becomes part of the key for the medians,
// so two inputs with equal labels would share one entry.
struct Input {
    const char* label;
    Params p;
};

const Input kFull[] = {
    {"non-negative n=2e6", {2000000, 1, 2, 3, 5, 7, 1000000007}},
    {"non-negative n=2e8", {200000000, 1, 2, 3, 5, 7, 1000000007}},
    {"non-negative 7 3 11 13 17 n=2e8", {200000000, 7, 3, 11, 13, 17, 998244353}},
    {"negative a0 n=1e8", {100000000, -3, 2, 3, 5, 7, 1000000007}},
};
// Sequences that repeat with a short period, one of each class.
const Input kPeriodic[] = {
    {"-1 -1 1 1 -1 7 n=1e9", {1000000000, -1, -1, 1, 1, -1, 7}},
    {"5 -9 1 0 0 0 n=1e9", {1000000000, 5, -9, 1, 0, 0, 0}},
    {"5 c 0 1 0 2^62 n=1e9", {1000000000, 5, 4611686018427387000, 0, 1, 0, 4611686018427387904}},
    {"-5 7 3 5 7 1009 n=1e9", {1000000000, -5, 7, 3, 5, 7, 1009}},
    {"3 -4 -2 5 -1 -13 n=1e9", {1000000000, 3, -4, -2, 5, -1, -13}},
};
// One or two inputs of each class outside the fast engine's plain class.
const Input kClasses[] = {
    {"total past 2^63, 1e12 5 3 5 7 1e15", {100000000, 1000000000000, 5, 3, 5, 7, 1000000000000000}},
    {"total past 2^63, 77 5 3 5 7 1e14", {100000000, 77, 5, 3, 5, 7, 100000000000000}},
    {"negative multipliers, 1 -2 -3 5 -7", {100000000, 1, -2, -3, 5, -7, 999999937}},
    {"negative multipliers, -7 4 -5 3 11", {100000000, -7, 4, -5, 3, 11, 1000003}},
    {"negative multipliers, sums that wrap, -38 16", {100000000, -38894795406124449, -10676175147472718, -38, 16,
                                                    -18335360888397993, -50133037662326042}},
    {"negative multipliers, one sign, sums that wrap, -4 4", {100000000, -929, -558193, -4, 4, -2498159078251043355,
                                                            -2895914767653096}},
    {"divisor 0, 5 3 1 1 0 0", {100000000, 5, 3, 1, 1, 0, 0}},
    {"divisor 0, 1 2 3 5 7 0", {100000000, 1, 2, 3, 5, 7, 0}},
    {"divisor 0, 7 11 13 17 19 0", {100000000, 7, 11, 13, 17, 19, 0}},
    {"divisor 0, 1 1 5 3 2 0", {100000000, 1, 1, 5, 3, 2, 0}},
    {"dividends wrap, 3 1 6364.. 1442.. 1", {100000000, 3, 1, 6364136223846793005, 1442695040888963407, 1, 1000000007}},
};
const Input kQuick[] = {
    {"non-negative n=2e6", {2000000, 1, 2, 3, 5, 7, 1000000007}},
    {"mixed-sign n=2e6", {2000000, -3, 2, 3, 5, 7, 1000000007}},
};

// Filled once at the start of main. Cores both picks its CPUs from this mask and restores it, so
// it has to be set before any benchmark runs.
cpu_set_t g_all;
const int kCoreCounts[] = {1, 2, 0};  // 0: every CPU of the mask

// Pins to the first `count` allowed CPUs for the lifetime of the object (0: all).
struct Cores {
    explicit Cores(int count) : pinned_(count > 0) {
        if (!pinned_) return;
        cpu_set_t first;
        CPU_ZERO(&first);
        // Walks the allowed CPUs rather than counting from 0, so an outer mask is respected: with
        // CPUs 2, 3 and 5 allowed, a count of 2 pins to 2 and 3. If fewer than `count` are
        // allowed, all of them are taken.
        for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < count; ++c)
            if (CPU_ISSET(c, &g_all)) {
                CPU_SET(c, &first);
                ++taken;
            }
        // Pid 0 means the calling thread. Threads it starts afterwards inherit the mask, which is
        // how the limit reaches an engine's new workers.
        sched_setaffinity(0, sizeof first, &first);
    }
    ~Cores() {
        if (pinned_) sched_setaffinity(0, sizeof g_all, &g_all);
    }
    bool pinned_;
};

// Keys come from name(). Reading a missing key through operator[] yields 0, which the final table
// relies on for benchmarks that a filter left out.
std::map<std::string, double> g_median;  // benchmark name -> median real time, seconds

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Each benchmark reports several aggregates, and only the median is kept. The adjusted time is
    // in the benchmark's own unit, milliseconds as set in add(), so 1e-3 turns 250 into 0.25 s;
    // changing that unit means changing this factor.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.aggregate_name == "median") g_median[r.run_name.function_name] = r.GetAdjustedRealTime() * 1e-3;
        ConsoleReporter::ReportRuns(runs);
    }
};

// Used both to register a benchmark and to look up its median, so the two always agree, e.g.
// "non-negative n=2e6/solver/all cores" for a count of 0.
std::string name(const Input& in, const char* engine, int cores) {
    return std::string(in.label) + "/" + engine + "/" + (cores > 0 ? std::to_string(cores) : std::string("all")) +
           " cores";
}

void add(const Input& in, const char* engine, int count, Answer (*run)(const Params&), int reps) {
    // Captures by value, because the lambda runs only in RunSpecifiedBenchmarks, after add() has
    // returned. Wall time is what counts here: CPU time of the main thread would miss work done on
    // other threads.
    benchmark::RegisterBenchmark(name(in, engine, count).c_str(), [in, count, run](benchmark::State& st) {
        // Pinning happens before the loop below starts the timer, so the system call is not
        // measured.
        Cores cores(count);
        for (auto _ : st) benchmark::DoNotOptimize(run(in.p));
    })->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(reps)->ReportAggregatesOnly(true)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    sched_getaffinity(0, sizeof g_all, &g_all);
    bool quick = false, periodic = false, classes = false;
    std::vector<char*> args;
    std::vector<Input> custom;
    std::vector<std::string> labels;
    // custom keeps c_str() pointers into these strings. Reserving one slot per argument rules out
    // a reallocation, which would leave those pointers dangling.
    labels.reserve(std::size_t(argc));
    // Starts at 0 so that the program name lands in args[0], where Initialize expects it.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--periodic") == 0) {
            periodic = true;
        } else if (std::strcmp(argv[i], "--classes") == 0) {
            classes = true;
        } else if (std::strncmp(argv[i], "--input=", 8) == 0) {
            Params p;
            if (std::sscanf(argv[i] + 8, "%ld %ld %ld %ld %ld %ld %ld", &p.n, &p.a0, &p.a1, &p.A, &p.B, &p.C, &p.D) != 7) {
                std::fprintf(stderr, "bench_engines: --input needs seven integers\n");
                return 2;
            }
            labels.push_back(argv[i] + 8);
            custom.push_back({labels.back().c_str(), p});
        } else {
            args.push_back(argv[i]);
        }
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());

    // Reads as (quick || periodic) ? 3 : 5, so --classes alone gets 5. Both counts are odd, which
    // makes the median a time actually measured.
    const int reps = quick || periodic ? 3 : 5;
    std::vector<Input> inputs(quick ? std::begin(kQuick) : std::begin(kFull), quick ? std::end(kQuick) : std::end(kFull));
    // Later choices replace earlier ones: --input wins over --classes, that over --periodic, and
    // that over the quick or full set.
    if (periodic) inputs.assign(std::begin(kPeriodic), std::end(kPeriodic));
    if (classes) inputs.assign(std::begin(kClasses), std::end(kClasses));
    if (!custom.empty()) inputs = custom;
    for (const Input& in : inputs) {
        add(in, "reference", 1, plain_search, reps);
        for (int cores : kCoreCounts) add(in, "solver", cores, solve, reps);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nCPUs in the affinity mask: %d\n", CPU_COUNT(&g_all));
    std::printf("%-40s %-6s %12s %12s %8s\n", "input", "cores", "reference s", "solver s", "ratio");
    for (const Input& in : inputs) {
        const double ref = g_median[name(in, "reference", 1)];
        for (int cores : kCoreCounts) {
            const double t = g_median[name(in, "solver", cores)];
            const std::string label = cores > 0 ? std::to_string(cores) : "all";
            // The ratio is reference time over solver time: 1.2 s against 0.3 s prints 4.0x. A
            // solver row that did not run has t = 0 and prints 0.0x instead of dividing by zero.
            std::printf("%-40s %-6s %12.4f %12.4f %7.1fx\n", in.label, label.c_str(), ref, t, t > 0 ? ref / t : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
