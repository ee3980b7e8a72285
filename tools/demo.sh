#!/usr/bin/env bash
# The main job: an Octave session that uses the toolbox as a user would.
# Usage: tools/demo.sh [BUILD_DIR]   (pictures go to BUILD_DIR/demo/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$build/demo"
mkdir -p "$out"
cd "$root"
exec octave-cli -H -q --norc --no-gui --no-window-system \
  --eval "addpath('$build/octave'); addpath('$root/tools'); demo_out = '$out'; winnow_demo"
