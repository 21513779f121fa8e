// Seconds since a point of the steady clock, for the engines that time two
// ways of doing the same work and keep the faster.
#pragma once

#include <chrono>

namespace morvilan {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace morvilan
