#!/usr/bin/env bash
# The on-demand benchmarks of every module (never part of the tests).
# Usage: tools/bench.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
run() { echo; echo "### $*"; "$@" || echo "(benchmark failed: $*)"; }

run "$build/warp/rbfdeform/rbfdeform_bench"
run "$build/codec/unravel/unravel_bench"
