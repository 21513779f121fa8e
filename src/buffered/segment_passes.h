// Where no prefix sum can wrap (Checkpoints::small), a segment's largest prefix
// sum settles a whole segment of edge moves at once. Both walks of the
// buffered engine, over blocks and by the plain steps, pass segments so.
#pragma once

#include "buffered/checkpoints.h"

namespace morvilan {

// With the right edge held at r < n and left edge l the first of its segment:
// every whole segment through left edge `last` whose windows to r all reach
// the total (the largest of its P(l - 1) tells) is passed, as the right edge
// never grows there. Returns the first left edge not passed (l if none), with
// `s2`, the doubled window sum, moved along. The last left edge passed holds
// the shortest of the passed windows, the only record that can count.
Position pass_held_segments(const Checkpoints& c, Position n, Position l, Position last, Value& s2);

// With the right edge at r < n, the end of a segment, short of the total:
// every segment whose prefix sums all stay short of the bar is grown through.
// Returns the right edge reached (r if none), with `s2` moved along.
Position pass_short_segments(const Checkpoints& c, Position n, Position r, Value& s2);

}  // namespace morvilan
