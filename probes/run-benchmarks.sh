#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# On-demand benchmark of the timing probes: bench_matmul's rate next to
# Octave's own A*B (same matrices, same process, same OpenBLAS), and one
# call of each least-squares probe. Usage: bash probes/run-benchmarks.sh BUILD_DIR
# BUILD_DIR must hold a build with Octave modules (build/octave, build/octave-tests).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run-benchmarks.sh BUILD_DIR}" && pwd)
cmake --build "$build" --target bench_matmul_octave bench_lsq_octave bench_lsq_svd_octave blas_info_octave >/dev/null
# The probes' time stamps go to stderr; keep them out of the table.
octave-cli -H -q --norc --no-gui --no-window-system "$here/matmul/bench_matmul_rates.m" \
  "$build/octave" "$build/octave-tests" 2> >(grep -v -E '^time [0-9]+ msecs [0-9]+$|^error: ignoring const execution_exception& while preparing to exit$' >&2)
