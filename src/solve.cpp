#include "solve.h"

#include "buffered_search.h"
#include "fast_search.h"
#include "periodic/periodic_search.h"

namespace morvilan {

Answer solve(const Params& p) {
    if (const std::optional<Answer> periodic = periodic_search(p)) return *periodic;
    if (const std::optional<Answer> fast = fast_search(p)) return *fast;
    return buffered_search(p);
}

}  // namespace morvilan
