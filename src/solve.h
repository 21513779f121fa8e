// The dispatcher: every answer is the reference engine's; faster engines are
// used only on inputs where they give the same one.
#pragma once

#include "core/params.h"

namespace morvilan {

Answer solve(const Params& p);

}  // namespace morvilan
