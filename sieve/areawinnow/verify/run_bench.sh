#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# areawinnow against scikit-image's area_opening on the same 1024 x 1024
# images (full-range noise, smooth noise, upscaled photograph) at meshes
# 10, 100, 1000, 10000 (area_threshold = mesh + 1). On demand, never a test.
# Usage: run_bench.sh [BUILD_DIR]   (takes a few minutes: skimage is slow)
# Prints the C++ benchmark's lines when sieve/planar/perf exists
# ("areawinnow <image> <size> <mesh> <ms> <ns/px> <bytes/px>"), the same
# calls timed from Octave, skimage's times, and the ratios skimage / areawinnow.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
py=/usr/bin/python3
# A shorter run for a quick look: AWV_MESHES=10 AWV_IMAGES=photo run_bench.sh
size=1024
meshes=${AWV_MESHES:-10,100,1000,10000}
images=${AWV_IMAGES:-noise,smooth,photo}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "### skimage area_opening (one run per case)"
"$py" "$here/bench_skimage.py" --size $size --meshes $meshes --images $images --write "$tmp" | tee "$tmp/skimage.txt"

if [ -f "$here/../../planar/perf/run.sh" ]; then
  echo; echo "### areawinnow C++ core benchmark (best of 3)"
  cmake "$build" > /dev/null  # picks up the benchmark's directory if it is new
  bash "$here/../../planar/perf/run.sh" "$build" \
    --benchmark_filter="^areawinnow/(${images//,/|})/$size/(${meshes//,/|})/l/" > "$tmp/core.log" 2>&1 || {
      cat "$tmp/core.log"; echo "(C++ benchmark failed)"; }
  grep -E '^(#|areawinnow) ' "$tmp/core.log" | tee "$tmp/core.txt" || true
fi

echo; echo "### areawinnow from Octave (best of 3)"
cmake --build "$build" --target areawinnow_octave > /dev/null
timeout -k 10 900 octave-cli -H -q --norc --no-gui --no-window-system "$here/bench_octave.m" \
  "$build/octave" "$tmp" $size $meshes $images | tee "$tmp/octave.txt"

echo; echo "### ratios skimage / areawinnow (same image, same size, mesh m vs area_threshold m + 1)"
printf "%-8s %5s %6s %12s %12s %9s %12s %9s\n" image size mesh skimage_ms core_ms ratio octave_ms ratio
touch "$tmp/core.txt"
awk '
  /^#/ { next }
  $1 == "skimage"           { sk[$2" "$3" "$4] = $5; order[++n] = $2" "$3" "$4 }
  $1 == "areawinnow"        { core[$2" "$3" "$4] = $5 }
  $1 == "areawinnow-octave" { oct[$2" "$3" "$4] = $5 }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i]; split(k, f, " ")
      c = (k in core) ? sprintf("%12.1f %8.0fx", core[k], sk[k] / (core[k] > 0 ? core[k] : 1e-9)) : sprintf("%12s %9s", "-", "-")
      o = (k in oct) ? sprintf("%12.1f %8.0fx", oct[k], sk[k] / (oct[k] > 0 ? oct[k] : 1e-9)) : sprintf("%12s %9s", "-", "-")
      printf "%-8s %5s %6s %12.1f %s %s\n", f[1], f[2], f[3], sk[k], c, o
    }
  }' "$tmp/skimage.txt" "$tmp/core.txt" "$tmp/octave.txt"
