// A named set of engine options for parameterized tests, and a random pick.
#pragma once

#include <ostream>
#include <random>

#include "core/params.h"

namespace morvilan::testing_support {

template <class Options>
struct Config {
    const char* name;
    Options options;
    friend void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }
};

inline Value pick(std::mt19937_64& rng, Value lo, Value hi) {
    return std::uniform_int_distribution<Value>(lo, hi)(rng);
}

}  // namespace morvilan::testing_support
