#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs the benchmark of the planar core (as areawinnow calls it) on demand.
# Usage: run.sh [BUILD_DIR] [benchmark flags]
#        run.sh [BUILD_DIR] --variant32   (areawinnow32 against areawinnow)
# Prints Google Benchmark's table and then one line per case:
#   areawinnow <image> <size> <meshes> <ms> <ns/px> <bytes/px>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
shift || true
variant=0
if [ "${1:-}" = --variant32 ]; then variant=1; shift; fi
cmake --build "$build" --target areawinnow_bench areawinnow32_ratio >/dev/null
photo="$build/areawinnow_camera.pgm"
if [ ! -s "$photo" ]; then
  /usr/bin/python3 "$here/photo_pgm.py" "$photo" || rm -f "$photo"
fi
args=()
[ -s "$photo" ] && args+=("--photo=$photo")
if [ $variant = 1 ]; then
  exec "$build/sieve/planar/perf/areawinnow32_ratio" "${args[@]}" "$@"
fi
exec "$build/sieve/planar/perf/areawinnow_bench" "${args[@]}" "$@"
