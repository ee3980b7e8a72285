#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs two builds' planar benchmarks side by side, interleaved round by
# round (FILTER: a benchmark filter, default every areawinnow case), and prints each case's best time of each and their ratio (new /
# old), then the geometric mean and the largest ratio.
# Usage: compare_builds.sh OLD_BENCH NEW_BENCH [ROUNDS] [benchmark flags]
#   OLD_BENCH, NEW_BENCH: areawinnow_bench binaries (e.g. one built from an
#   earlier checkout in a folder of its own); ROUNDS defaults to 5.
#   PER_CASE=1: interleave case by case (each round runs every case in both
#   builds, one process a case, the order alternating), so that a load
#   that changes within a run of the whole benchmark favours neither;
#   slower (every process makes its images again).
# Lines: compare <image> <size> <meshes> <old ms> <new ms> <new/old>
set -euo pipefail
old=$1 new=$2
rounds=${3:-5}
shift 2; [ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
photo=${PHOTO:-}
args=()
[ -n "$photo" ] && [ -s "$photo" ] && args+=("--photo=$photo")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Rounds alternate which build goes first, so that a load that rises or
# falls during the run favours neither.
filter=${FILTER:-^areawinnow/}
if [ "${PER_CASE:-0}" = 1 ]; then
  # Case names (up to the output type) of the new build that match the filter.
  mapfile -t cases < <("$new" "${args[@]}" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null |
                       sed 's|/iterations:.*||')
  k=0
  for r in $(seq "$rounds"); do
    for c in "${cases[@]}"; do
      k=$((k + 1))
      if [ $((k % 2)) = 1 ]; then order="old new"; else order="new old"; fi
      exact="^$(printf '%s' "$c" | sed 's/[][().*+?^$|\\]/\\&/g')/"
      for which in $order; do
        bin=$old; [ "$which" = new ] && bin=$new
        "$bin" "${args[@]}" --benchmark_filter="$exact" "$@" >> "$tmp/$which.$r" 2>/dev/null
      done
    done
  done
else
  for r in $(seq "$rounds"); do
    if [ $((r % 2)) = 1 ]; then order="old new"; else order="new old"; fi
    for which in $order; do
      bin=$old; [ "$which" = new ] && bin=$new
      "$bin" "${args[@]}" --benchmark_filter="$filter" "$@" > "$tmp/$which.$r" 2>/dev/null
    done
  done
fi
/usr/bin/python3 - "$tmp" "$rounds" <<'PY'
import math, sys
tmp, rounds = sys.argv[1], int(sys.argv[2])
best = {"old": {}, "new": {}}
for which in best:
    for r in range(1, rounds + 1):
        for line in open("%s/%s.%d" % (tmp, which, r)):
            f = line.split()
            if len(f) >= 7 and f[0] in ("areawinnow", "areawinnow-type"):
                key = tuple(f[1:-3])
                ms = float(f[-3])
                best[which][key] = min(ms, best[which].get(key, math.inf))
keys = [k for k in best["old"] if k in best["new"]]
ratios = []
print("# compare <case> <old ms> <new ms> <new/old> (best of %d, interleaved)" % rounds)
for k in keys:
    o, n = best["old"][k], best["new"][k]
    ratios.append(n / o)
    print("compare %s %.1f %.1f %.3f" % (" ".join(k), o, n, n / o))
if ratios:
    g = math.exp(sum(math.log(x) for x in ratios) / len(ratios))
    print("compare-summary cases %d geomean %.3f max %.3f" % (len(ratios), g, max(ratios)))
PY
