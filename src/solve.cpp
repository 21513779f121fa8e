#include "solve.h"

#include "fast_search.h"
#include "plain_search.h"

namespace morvilan {

Answer solve(const Params& p) {
    if (const std::optional<Answer> fast = fast_search(p)) return *fast;
    return plain_search(p);
}

}  // namespace morvilan
