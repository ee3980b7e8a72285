#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs a step of the build with its whole output going to a log file, and
# prints one line for it: the step's name, ok and the time, or, when it
# fails, the end of the log (where the errors are) and the log's path.
# With VERBOSE=1 the step prints everything as it goes instead.
# Usage: quiet.sh LOG NAME COMMAND...
set -uo pipefail
log=$1 name=$2
shift 2
mkdir -p "$(dirname "$log")"
if [[ ${VERBOSE:-0} == 1 ]]; then
  "$@" 2>&1 | tee "$log"
  exit "${PIPESTATUS[0]}"
fi
start=$(date +%s)
printf '%-40s ' "$name"
if "$@" >"$log" 2>&1; then
  echo "ok ($(($(date +%s) - start)) s)"
  exit 0
else
  status=$?
  echo "FAILED (exit $status)"
  echo "---- last lines of $log ----"
  tail -n 60 "$log"
  echo "---- full log: $log ----"
  exit "$status"
fi
