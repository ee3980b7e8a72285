#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# On demand: the tile model of docs/scaling.md, on the image of
# tools/batch/perf/tile_model.cpp (16480 x 4080 by default, about 4 GB of
# memory and ten minutes on one core).
# Usage: tile_model.sh BUILD_DIR [ROWS COLS [scales|noise]]
set -euo pipefail
build=$1
shift
cmake --build "$build" --target tile_model > /dev/null
exec "$build/tools/batch/tile_model" "$@"
