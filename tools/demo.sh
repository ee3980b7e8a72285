#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The main job: an Octave session that uses the toolbox as a user would.
# Usage: tools/demo.sh [BUILD_DIR [OUT_DIR]]   (pictures go to OUT_DIR,
# by default BUILD_DIR/demo/). The modules' own console lines (splinebend's
# sizes, say) are shown only with VERBOSE=1 in the environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="${2:-$build/demo}"
mkdir -p "$out"
cd "$root"
exec octave-cli -H -q --norc --no-gui --no-window-system \
  --eval "addpath('$build/octave'); addpath('$root/tools'); demo_out = '$out'; winnow_demo"
