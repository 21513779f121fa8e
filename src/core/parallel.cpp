#include "core/parallel.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

namespace morvilan {

int available_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

int cpus_for_terms(Position n, int shift) {
    // One CPU needs no look at the mask: the look is a system call, about
    // 0.6 us, 1 to 2% of the reference's steps at n = 2048 to 4096.
    if ((n >> shift) <= 1) return 1;
    return int(std::clamp<Position>(n >> shift, 1, available_cpus()));
}

TaskTeam::TaskTeam(int threads) {
    for (int t = 1; t < threads; ++t) {
        try {
            workers_.emplace_back([this] { work(0); });
        } catch (const std::system_error&) {
            break;  // a smaller team
        }
    }
}

TaskTeam::~TaskTeam() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& w : workers_) w.join();
}

void TaskTeam::take_tasks() {
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) (*task_)(i);
}

// Every worker takes part in every round, so a round ends only when all of
// them are done with it, and none can still be reading the previous round's
// task when the next one starts.
void TaskTeam::work(std::uint64_t seen) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) return;
            seen = round_;
        }
        take_tasks();
        std::lock_guard<std::mutex> lock(mutex_);
        if (++finished_ == workers_.size()) done_.notify_one();
    }
}

void TaskTeam::run(std::size_t count, const std::function<void(std::size_t)>& task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        finished_ = 0;
        ++round_;
    }
    wake_.notify_all();
    take_tasks();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return finished_ == workers_.size(); });
}

void IdleWait::after(bool made) {
    if (made) idle_ = 0;
    else if (++idle_ > (1 << 14)) std::this_thread::sleep_for(std::chrono::microseconds(20));
    else if (idle_ > 64) std::this_thread::yield();
}

WalkerCpu::WalkerCpu() {
    CPU_ZERO(&others_);
    walking_ = sched_getcpu();
    if (walking_ >= 0 && sched_getaffinity(0, sizeof walkerCpus_, &walkerCpus_) == 0 && CPU_COUNT(&walkerCpus_) >= 2) {
        others_ = walkerCpus_;
        CPU_CLR(walking_, &others_);
    }
}

void WalkerCpu::keep_off() const {
    if (CPU_COUNT(&others_) > 0) pthread_setaffinity_np(pthread_self(), sizeof others_, &others_);
}

void WalkerCpu::keep() {
    if (CPU_COUNT(&others_) == 0 || kept_) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(walking_, &one);
    kept_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

WalkerCpu::~WalkerCpu() {
    if (kept_) pthread_setaffinity_np(pthread_self(), sizeof walkerCpus_, &walkerCpus_);
}

}  // namespace morvilan
