#include "solve.h"

#include "buffered_search.h"
#include "fast_search.h"

namespace morvilan {

Answer solve(const Params& p) {
    if (const std::optional<Answer> fast = fast_search(p)) return *fast;
    return buffered_search(p);
}

}  // namespace morvilan
