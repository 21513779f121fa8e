// A tiny task runner: tasks 0..count-1 are taken in turn by up to `threads` threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace morvilan {

// The number of CPUs this process may run on (its affinity mask), at least 1.
int available_cpus();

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

}  // namespace morvilan
