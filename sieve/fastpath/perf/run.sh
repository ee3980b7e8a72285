#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs the fast-path benchmark on demand. Usage: run.sh [BUILD_DIR] [--volume] [flags]
# (--volume: the volume fast path's benchmark instead of the planar one)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
shift || true
if [ "${1:-}" = --volume ]; then
  shift
  cmake --build "$build" --target fastpath_volume_bench >/dev/null
  exec "$build/sieve/fastpath/perf/fastpath_volume_bench" "$@"
fi
cmake --build "$build" --target fastpath_bench >/dev/null
photo="$build/areawinnow_camera.pgm"
if [ ! -s "$photo" ]; then
  /usr/bin/python3 "$here/../../planar/perf/photo_pgm.py" "$photo" || rm -f "$photo"
fi
args=()
[ -s "$photo" ] && args+=("--photo=$photo")
exec "$build/sieve/fastpath/perf/fastpath_bench" "${args[@]}" "$@"
