// Readable failure messages for parameter sets and answers.
#pragma once

#include <ostream>

#include "core/params.h"

namespace morvilan {

inline std::ostream& operator<<(std::ostream& os, const Params& p) {
    return os << '"' << p.n << ' ' << p.a0 << ' ' << p.a1 << ' ' << p.A << ' ' << p.B << ' ' << p.C << ' ' << p.D
              << '"';
}

inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << '(' << a.bestL << ", " << a.bestR << ')';
}

}  // namespace morvilan
