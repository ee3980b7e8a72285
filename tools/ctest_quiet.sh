#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs CTest in a build folder with its whole output going to a log file,
# then prints the output of the tests that failed (if any) and CTest's own
# closing summary ("N% tests passed, M tests failed out of T", the time and
# the list of failures). With VERBOSE=1 it prints everything as it goes.
# Usage: ctest_quiet.sh BUILD_DIR LOG [ctest options...]
set -uo pipefail
build=$1 log=$2
shift 2
mkdir -p "$(dirname "$log")"
cd "$build" || exit 1
if [[ ${VERBOSE:-0} == 1 ]]; then
  ctest --output-on-failure "$@" 2>&1 | tee "$log"
  exit "${PIPESTATUS[0]}"
fi
ctest --output-on-failure "$@" >"$log" 2>&1
status=$?
# The output CTest gives of failed tests, then its closing summary.
awk '/tests passed, / {exit} /\*\*\*Failed|\*\*\*Exception|\*\*\*Timeout|Not Run/ {show = 1} /^ *Start +[0-9]+:/ || /Test +#[0-9]+: .* Passed / {show = 0} show' "$log" | head -n 400
sed -n '/tests passed, /,$p' "$log"
echo "(full test log: $log)"
exit "$status"
