#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# splinebend's benchmark: installs OpenCV (the peer) when missing, configures
# the build again so that the benchmark links it, builds and runs it.
# Usage: warp/splinebend/perf/run.sh [BUILD_DIR] [REPEATS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bash "$root/tools/install-deps.sh" optional/splinebend-peer
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target splinebend_bench -j4 >/dev/null
exec "$build/warp/splinebend/splinebend_bench" "${2:-3}"
