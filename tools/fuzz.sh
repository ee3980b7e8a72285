#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a
# while: one per module, the viewer's stream reader and the timing probes.
# Usage: tools/fuzz.sh [SECONDS_PER_TARGET] [parallel]   (default 60, one after another)
# Corpora grow in build-fuzz/corpus/<target>, findings land in
# build-fuzz/artifacts/<target>, and each run's log in build-fuzz/logs/<target>.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
mode=${2:-}
build="$root/build-fuzz"
bash "$root/tools/install-deps.sh" optional/fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWINNOW_FUZZ=ON \
  -DWINNOW_OCTAVE=OFF -DWINNOW_VIEWER=OFF -DWINNOW_BENCH=OFF >/dev/null
targets=$(cd "$build" && cmake --build . --target help | sed -n 's/^\.\.\. \(fuzz_[a-z0-9_]*\).*/\1/p' | sort)
echo "fuzz targets:" $targets
cmake --build "$build" -j 4 --target $targets
mkdir -p "$build/logs"

run() {
  local t=$1 exe corpus seeds artifacts
  exe=$(find "$build/tools/fuzz" -name "$t" -type f)
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [ -d "$root/tools/fuzz/seeds/$t" ] && seeds=("$root/tools/fuzz/seeds/$t")
  "$exe" -max_total_time="$secs" -max_len=4096 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}"
}

summary() {
  local t=$1 log="$build/logs/$1.log"
  printf '%-22s %s; %s\n' "$t" "$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)" \
    "$(grep -o 'number_of_executed_units: [0-9]*' "$log" | tail -1)"
}

status=0
if [ "$mode" = parallel ]; then
  pids=()
  for t in $targets; do
    echo "== $t for $secs s (log: $build/logs/$t.log)"
    run "$t" >"$build/logs/$t.log" 2>&1 &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
else
  for t in $targets; do
    echo "== $t for $secs s"
    run "$t" 2>&1 | tee "$build/logs/$t.log" || status=1
  done
fi
echo "== coverage (edges, features) and executions"
for t in $targets; do summary "$t"; done
exit $status
