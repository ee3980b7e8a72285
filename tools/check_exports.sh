#!/usr/bin/env bash
# Checks that each module file given exports exactly mexFunction and
# mexVersion, both in version node MEX (the defined symbols of its dynamic
# symbol table; the node itself shows as an absolute symbol).
# Usage: check_exports.sh MODULE_FILE...
set -uo pipefail
status=0
for f in "$@"; do
  if [[ ! -f $f ]]; then
    echo "MISSING $f"
    status=1
    continue
  fi
  exports=$(nm -D --defined-only "$f" | awk '!($2 == "A" && $3 == "MEX") {print $NF}' | sort | tr '\n' ' ')
  if [[ $exports == "mexFunction@@MEX mexVersion@@MEX " ]]; then
    echo "ok      $f"
  else
    echo "WRONG   $f exports: $exports"
    status=1
  fi
done
echo "$# module files checked"
exit $status
