#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The demo as a user sees it: it runs to its end, names every picture it
# writes with a line of what it shows, and keeps the modules' own console
# lines out of sight unless VERBOSE=1 asks for them.
# Usage: tools/test_demo.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

VERBOSE=0 bash "$root/tools/demo.sh" "$build" "$work/pictures" > "$work/log" 2>&1 || status=1
cat "$work/log"
grep -q '^done\.$' "$work/log" || { echo "test_demo: the demo did not reach its end" >&2; status=1; }
# The console lines of the modules: splinebend's size report, volwinnow32's
# set-up lines, rbfdeform's warning, linewinnow's string reader.
for line in 'Regularization term:' 'Function : max_dims' 'got here' 'Image dimensions:' \
            'automatically setting values' 'S is NOT a string'; do
  if grep -qF "$line" "$work/log"; then
    echo "test_demo: a module's console line is shown: $line" >&2
    status=1
  fi
done
# Every picture is named, and the line after its name says what it shows.
shopt -s nullglob
pictures=("$work"/pictures/*.png)
if (( ${#pictures[@]} == 0 )); then
  echo "test_demo: no pictures in $work/pictures" >&2
  status=1
fi
for f in "${pictures[@]}"; do
  if ! grep -A1 -xF "    $f" "$work/log" | sed -n 2p | grep -q '^      [^ ]'; then
    echo "test_demo: $(basename "$f") is not named with a line of what it shows" >&2
    status=1
  fi
done

# Asked for, splinebend's console lines are shown.
VERBOSE=1 octave-cli -H -q --norc --no-gui --no-window-system \
  --eval "addpath('$build/octave', '$root/tools'); demo_out = '$work/verbose'; mkdir (demo_out); source ('$root/warp/splinebend/demo_splinebend.m')" \
  > "$work/verbose.log" 2>&1 || status=1
grep -q 'Regularization term: 1.000000' "$work/verbose.log" ||
  { echo "test_demo: VERBOSE=1 does not show splinebend's console" >&2; cat "$work/verbose.log" >&2; status=1; }
exit $status
