#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The linewinnow benchmark, on demand (never a test). Usage: run.sh [BUILD_DIR]
# Writes the images once (BUILD_DIR/linewinnow-images), runs the C++
# benchmark (best of 5, cases round-robin), then scikit-image's 1-D
# area_opening over the columns of the 1024 x 1024 images at the same meshes,
# then the C++ benchmark once more, and prints the ratios skimage / linewinnow
# (best linewinnow time of both runs), on one thread and on several.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
py=/usr/bin/python3
images="$build/linewinnow-images"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --build "$build" --target linewinnow_bench >/dev/null
"$py" "$here/images.py" "$images" 2048 1024
bench="$build/sieve/linewinnow/perf/linewinnow_bench"
echo "### linewinnow (C++ core, the work of one call)"
"$bench" "$images" --reps=5 | tee "$tmp/core1.txt"
echo; echo "### skimage area_opening over the columns (one run per case)"
"$py" "$here/bench_skimage.py" "$images" 1024 10 100 1000 | tee "$tmp/skimage.txt"
"$bench" "$images" --reps=5 > "$tmp/core2.txt"
echo; echo "### ratios skimage / linewinnow (1024 x 1024 columns, area_threshold = mesh + 1 vs bias 1 at mesh)"
printf "%-7s %5s %12s %16s %9s %16s %9s\n" image mesh skimage_ms linewinnow_1t_ms ratio linewinnow_nt_ms ratio
awk '
  $1 == "skimage" { sk[$2" "$4] = $5; order[++n] = $2" "$4 }
  $1 == "linewinnow" && $5 ~ /^opening/ {
    key = $2" "substr($5, 8); t = ($8 == "threads=1") ? "one" : "many"
    if (!((t, key) in best) || $6 < best[t, key]) best[t, key] = $6
  }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i]; split(k, f, " ")
      printf "%-7s %5s %12.1f %16.1f %8.0fx %16.1f %8.0fx\n", f[1], f[2], sk[k], best["one", k], sk[k] / best["one", k], best["many", k], sk[k] / best["many", k]
    }
  }' "$tmp/skimage.txt" "$tmp/core1.txt" "$tmp/core2.txt"
