#include "checkpoints.h"

#include <algorithm>

namespace morvilan {

Checkpoints totals_with_checkpoints(const Params& p, Position segment) {
    Checkpoints c;
    c.segment = segment;
    const Position segments = (p.n + segment - 1) / segment;
    c.at.resize(std::size_t(segments));
    Value prefix = 0;
    Value x = p.a0, y = p.a1;
    for (Position j = 0; j < segments; ++j) {
        c.at[std::size_t(j)] = {{x, y}, prefix};
        const Position first = j * segment + 1, last = std::min((j + 1) * segment, p.n);
        Position i = first;
        for (; i <= std::min<Position>(last, 2); ++i) prefix = wrap_add(prefix, i == 1 ? p.a0 : p.a1);
        for (; i <= last; ++i) {
            const Value t = step(p, x, y);
            x = y;
            y = t;
            prefix = wrap_add(prefix, t);
        }
    }
    c.total = prefix;
    return c;
}

}  // namespace morvilan
