#!/usr/bin/env bash
# Runs the benchmark of the planar core (as areawinnow calls it) on demand.
# Usage: run.sh [BUILD_DIR] [benchmark flags]
# Prints Google Benchmark's table and then one line per case:
#   areawinnow <image> <size> <meshes> <ms> <ns/px> <bytes/px>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
shift || true
cmake --build "$build" --target areawinnow_bench >/dev/null
photo="$build/areawinnow_camera.pgm"
if [ ! -s "$photo" ]; then
  /usr/bin/python3 "$here/photo_pgm.py" "$photo" || rm -f "$photo"
fi
args=()
[ -s "$photo" ] && args+=("--photo=$photo")
exec "$build/sieve/planar/perf/areawinnow_bench" "${args[@]}" "$@"
