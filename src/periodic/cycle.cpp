#include "periodic/cycle.h"

namespace morvilan {

namespace {

struct Pair {
    Value x, y;
    bool operator==(const Pair&) const = default;
};

Pair advance(const Params& p, Pair s) {
    return {s.y, step(p, s.x, s.y)};
}

}  // namespace

std::optional<Cycle> find_cycle(const Params& p, std::uint64_t budget) {
    // State j (j >= 2) holds terms j-1 and j; state 2 is (a0, a1).
    const Pair start{p.a0, p.a1};
    std::uint64_t steps = 1, power = 1, length = 1;
    Pair tortoise = start, hare = advance(p, start);
    while (!(tortoise == hare)) {
        if (steps >= budget) return std::nullopt;
        if (power == length) {
            tortoise = hare;
            power *= 2;
            length = 0;
        }
        hare = advance(p, hare);
        ++length;
        ++steps;
    }
    // The first state of the cycle: two states `length` apart, moved together.
    tortoise = hare = start;
    for (std::uint64_t i = 0; i < length; ++i) hare = advance(p, hare);
    std::uint64_t mu = 0;
    while (!(tortoise == hare)) {
        tortoise = advance(p, tortoise);
        hare = advance(p, hare);
        ++mu;
    }
    // State mu + 2 repeats, so terms from mu + 1 on do; the generator ready to
    // make term mu + 3 holds state mu + 2.
    return Cycle{Position(mu) + 3, Position(length)};
}

}  // namespace morvilan
