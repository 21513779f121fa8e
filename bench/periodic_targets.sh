#!/usr/bin/env bash
# Whole-process times of the solver on sequences that repeat, at n far beyond
# stepping (the reference steps cannot be timed there): median of 5 runs each.
#   bench/periodic_targets.sh [path/to/morvilan]
set -euo pipefail
solver=$(realpath "${1:-build/morvilan}")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
while read -r input; do
  [[ -z "$input" ]] && continue
  echo "$input" > morvilan.in
  times=()
  for _ in 1 2 3 4 5; do
    start=$EPOCHREALTIME
    "$solver"
    times+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }')")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
  printf '%-62s %8.3f s   %s\n' "$input" "$median" "$(cat morvilan.out)"
done <<'INPUTS'
1000000000000 0 1 1 1 0 1000000
10000000000000000 0 1 1 1 0 100
9223372036854775807 0 1 1 1 0 1000
9223372036854775807 -1 -1 1 1 -1 7
9223372036854775807 5 -9 1 0 0 0
9223372036854775807 3 3 0 1 0 5
9223372036854775807 5 4611686018427387000 0 1 0 4611686018427387904
9223372036854775807 -5 7 3 5 7 1009
9223372036854775807 3 -4 -2 5 -1 -13
INPUTS
