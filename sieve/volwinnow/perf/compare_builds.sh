#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs two builds' volume benchmarks side by side, interleaved case by case
# (each round runs every case in both builds, one process a case, the
# order alternating), and prints each case's best time of each and their
# ratio (new / old), then the geometric mean and the largest ratio.
# Usage: compare_builds.sh OLD_BENCH NEW_BENCH [ROUNDS]
#   OLD_BENCH, NEW_BENCH: volwinnow_bench binaries; ROUNDS defaults to 5.
#   VWB_SIZES (128), VWB_VOLUMES (noise,smooth,blobs), VWB_RESOLUTIONS (1,5),
#   VWB_CASES (o10,o100,o1000,o10000,g16b,g16l) choose the cases.
# Lines: compare <volume> <size> R=<r> <case> <old ms> <new ms> <new/old>
set -euo pipefail
old=$1 new=$2
rounds=${3:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
k=0
for r in $(seq "$rounds"); do
  for s in ${VWB_SIZES:-128}; do
    for v in ${VWB_VOLUMES:-noise smooth blobs}; do
      for res in ${VWB_RESOLUTIONS:-1 5}; do
        for c in ${VWB_CASES:-o10 o100 o1000 o10000 g16b g16l}; do
          k=$((k + 1))
          if [ $((k % 2)) = 1 ]; then order="old new"; else order="new old"; fi
          for which in $order; do
            bin=$old; [ "$which" = new ] && bin=$new
            "$bin" --sizes="$s" --volumes="$v" --resolutions="$res" --cases="$c" --repeat=1 2>/dev/null |
              awk -v w="$which" '$1 == "volwinnow" { print w, $2, $3, $4, $5, $6 }' >> "$tmp/times"
          done
        done
      done
    done
  done
done
/usr/bin/python3 - "$tmp/times" "$rounds" <<'PY'
import math, sys
best = {"old": {}, "new": {}}
order = []
for line in open(sys.argv[1]):
    w, *key, ms = line.split()
    key = tuple(key)
    if key not in order:
        order.append(key)
    best[w][key] = min(float(ms), best[w].get(key, math.inf))
print("# compare <case> <old ms> <new ms> <new/old> (best of %s, interleaved)" % sys.argv[2])
ratios = []
for k in order:
    if k in best["old"] and k in best["new"]:
        o, n = best["old"][k], best["new"][k]
        ratios.append(n / o)
        print("compare %s %.1f %.1f %.3f" % (" ".join(k), o, n, n / o))
if ratios:
    g = math.exp(sum(map(math.log, ratios)) / len(ratios))
    print("compare-summary cases %d geomean %.3f max %.3f" % (len(ratios), g, max(ratios)))
PY
