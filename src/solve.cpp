#include "solve.h"

#include "plain_search.h"

namespace morvilan {

Answer solve(const Params& p) {
    return plain_search(p);
}

}  // namespace morvilan
