#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# volwinnow benchmark (on demand, never a test): the C++ core on 128^3 and
# 256^3 volumes (noise, smooth, blobs), meshes 10 ... 10000 and a 16-mesh
# granulometry, R = 1 and 5; then scikit-image's area_opening on the 128^3
# volumes, and the ratios skimage / volwinnow ('o' at mesh m against
# area_threshold m + 1, R = 1). The core is timed again after skimage, and
# the better of the two runs is used (the machine is shared).
# Usage: run.sh [BUILD_DIR]   (about half an hour: scikit-image takes up to a minute a case)
#   VWB_SIZES=128 VWB_MESHES=10,100 VWB_VOLUMES=noise VWB_SKIMAGE=0 run.sh  for a shorter run
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
sizes=${VWB_SIZES:-128,256}
meshes=${VWB_MESHES:-10,100,1000,10000}
volumes=${VWB_VOLUMES:-noise,smooth,blobs}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake "$build" > /dev/null
cmake --build "$build" --target volwinnow_bench > /dev/null
bench="$build/sieve/volwinnow/perf/volwinnow_bench"
cases=$(echo "$meshes" | sed 's/\([0-9]*\)/o\1/g'),g16b,g16l

echo "### volwinnow core (128^3: best of 3; larger: one run)"
: > "$tmp/core1.txt"
for s in ${sizes//,/ }; do
  repeat=1
  [ "$s" -le 128 ] && repeat=3
  "$bench" --sizes="$s" --volumes="$volumes" --cases="$cases" --repeat=$repeat --write="$tmp" | tee -a "$tmp/core1.txt"
done
if [ "${VWB_SKIMAGE:-1}" = 1 ]; then
  echo; echo "### skimage area_opening, 128^3 (one run a case)"
  /usr/bin/python3 "$here/skimage_bench.py" "$tmp" 128 "$meshes" "$volumes" | tee "$tmp/skimage.txt"
  echo; echo "### volwinnow core again, 128^3, R = 1 (best of 3)"
  "$bench" --sizes=128 --volumes="$volumes" --resolutions=1 --cases="$cases" | tee "$tmp/core2.txt"
  echo; echo "### ratios skimage / volwinnow (128^3, R = 1, best of both core runs)"
  printf "%-8s %6s %12s %12s %8s\n" volume case skimage_ms volwinnow_ms ratio
  awk '
    $1 == "volwinnow" && $3 == 128 && $4 == "R=1" { k = $2" "$5; if (!(k in core) || $6 < core[k]) core[k] = $6 }
    $1 == "skimage" { sk[$2" "$4] = $5; order[++n] = $2" "$4 }
    END { for (i = 1; i <= n; i++) { k = order[i]; split(k, f, " ");
            printf "%-8s %6s %12.1f %12.1f %7.0fx\n", f[1], f[2], sk[k], core[k], sk[k] / core[k] } }
  ' "$tmp/core1.txt" "$tmp/core2.txt" "$tmp/skimage.txt"
fi
