/*
 * Counts the CPUs in the calling thread's affinity mask, or gives 1 on failure.
 */
#include "parallel.h"

#include <sched.h>

namespace morvilan {

int available_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

}  // namespace morvilan
