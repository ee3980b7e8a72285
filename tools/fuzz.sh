#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a
# while. Usage: tools/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
build="$root/build-fuzz"
bash "$root/tools/install-deps.sh" optional/fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWINNOW_FUZZ=ON \
  -DWINNOW_OCTAVE=OFF -DWINNOW_VIEWER=OFF -DWINNOW_BENCH=OFF >/dev/null
targets=$(cd "$build" && cmake --build . --target help | sed -n 's/^\.\.\. \(fuzz_[a-z_]*\).*/\1/p')
cmake --build "$build" -j "$(nproc)" --target $targets
for t in $targets; do
  exe=$(find "$build/tools/fuzz" -name "$t" -type f)
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t for $secs s"
  WINNOW_MODULE_DIR="$build/modules" "$exe" -max_total_time="$secs" -max_len=4096 -print_final_stats=1 "$corpus"
done
