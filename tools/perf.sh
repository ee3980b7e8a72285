#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The on-demand benchmarks of every module (never part of the tests).
# Usage: tools/perf.sh [BUILD_DIR] [PART...]
#   PART: areawinnow, fastpath, skimage, probes, viewer, unravel, rbfdeform, batch, splinebend, facetbend, linewinnow, volwinnow, python (default: all)
# The skimage comparison takes several minutes (skimage's area openings are slow).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
parts=${*:-areawinnow fastpath skimage probes viewer unravel rbfdeform batch splinebend facetbend linewinnow volwinnow python}
run() { echo; echo "### $*"; "$@" || echo "(benchmark failed: $*)"; }

for part in $parts; do
  case $part in
    areawinnow) run bash "$root/sieve/planar/perf/run.sh" "$build" ;;
    fastpath) run bash "$root/sieve/fastpath/perf/run.sh" "$build"; run bash "$root/sieve/fastpath/perf/run.sh" "$build" --volume ;;
    skimage) run bash "$root/sieve/areawinnow/verify/run_bench.sh" "$build" ;;
    volwinnow) run bash "$root/sieve/volwinnow/perf/run.sh" "$build" ;;
    python) run env PYTHONPATH="$build/python" /usr/bin/python3 "$root/python/perf/bench_python.py" ;;
    probes) run bash "$root/probes/run-benchmarks.sh" "$build" ;;
    viewer) run "$build/viewer/pictoview-bench" ;;
    unravel) run "$build/codec/unravel/unravel_bench" ;;
    rbfdeform) run "$build/warp/rbfdeform/rbfdeform_bench"; run /usr/bin/python3 "$root/warp/rbfdeform/perf/numpy_peer.py" ;;
    batch) run octave-cli -q --norc --no-gui --no-window-system --eval \
             "addpath('$build/octave', '$root/tools/batch'); source('$root/tools/batch/perf/batch_perf.m')" ;;
    splinebend) run bash "$root/warp/splinebend/perf/run.sh" "$build" ;;
    facetbend) run /usr/bin/python3 "$root/warp/facetbend/perf/bench_facetbend.py" "$build" ;;
    linewinnow) run bash "$root/sieve/linewinnow/perf/run.sh" "$build" ;;
    *) echo "unknown part: $part" ;;
  esac
done
