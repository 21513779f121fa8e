// A tiny task runner: tasks 0..count-1 are taken in turn by up to `threads` threads.
#pragma once

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/params.h"

namespace morvilan {

// The number of CPUs this process may run on (its affinity mask), at least 1.
int available_cpus();

// The CPUs worth using on n terms when each should get at least 2^shift of
// them: a thread costs more to wake than a short stretch shares (here waking
// one took from 0.1 to several ms). At least 1, at most available_cpus().
int cpus_for_terms(Position n, int shift);

template <class Task>
void run_tasks(int threads, std::size_t count, const Task& task) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads && std::size_t(t) < count; ++t) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // fewer threads: the ones running take the remaining tasks
        }
    }
    worker();
    for (std::thread& h : helpers) h.join();
}

// The same, for one owner that runs several rounds of tasks: the threads start
// once and wait between rounds, instead of starting anew each time.
class TaskTeam {
public:
    explicit TaskTeam(int threads);
    ~TaskTeam();
    TaskTeam(const TaskTeam&) = delete;
    TaskTeam& operator=(const TaskTeam&) = delete;

    // Runs task(0..count-1) on the team and this thread; returns when all are done.
    void run(std::size_t count, const std::function<void(std::size_t)>& task);
    int size() const { return int(workers_.size()) + 1; }

private:
    void work(std::uint64_t seen);
    void take_tasks();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::uint64_t round_ = 0;  // bumped for each round; a worker runs each round once
    bool stop_ = false;
    std::size_t finished_ = 0;  // workers done with the current round
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
};

// For a thread that makes things ahead and finds nothing wanted for a while
// (the walk goes other ways): after 64 idle rounds it yields, after 2^14 it
// naps, so as not to hold a core.
class IdleWait {
public:
    void after(bool made);

private:
    int idle_ = 0;
};

// A walk served by threads of its own: the walk stays on the CPU it is on
// and the threads keep off it, from the start rather than whenever the
// scheduler notices that two share one. The walk's CPUs are given back when
// this goes.
class WalkerCpu {
public:
    WalkerCpu();  // notes the CPUs; keeps the walk on its one only at keep()
    ~WalkerCpu();
    WalkerCpu(const WalkerCpu&) = delete;
    WalkerCpu& operator=(const WalkerCpu&) = delete;

    // Every CPU the walk may use but its own (empty where it may use only one).
    const cpu_set_t& others() const { return others_; }
    // From a serving thread: keeps it off the walk's CPU.
    void keep_off() const;
    // From the walk, once its threads are there (if none can be made, nothing undoes this).
    void keep();

private:
    cpu_set_t walkerCpus_, others_;
    int walking_ = -1;
    bool kept_ = false;
};

}  // namespace morvilan
