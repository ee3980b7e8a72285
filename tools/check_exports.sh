#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Checks the exports of each module file given (the defined symbols of its
# dynamic symbol table):
#   Linux: exactly mexFunction and mexVersion, both in version node MEX
#          (the node itself shows as an absolute symbol);
#   Windows (--pe OBJDUMP): mexFunction alone, as objdump -p lists the
#          export table.
# Usage: check_exports.sh [--pe OBJDUMP] MODULE_FILE...
set -uo pipefail
objdump=""
if [[ ${1:-} == --pe ]]; then
  objdump=$2
  shift 2
fi
exports_of() {
  if [[ -n $objdump ]]; then
    # The rows of the "[Ordinal/Name Pointer] Table" are "[ n] name".
    "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      sed -n 's/^\s*\[\s*[0-9]*\]\s*\(\S*\)$/\1/p' | sort | tr '\n' ' '
  else
    nm -D --defined-only "$1" | awk '!($2 == "A" && $3 == "MEX") {print $NF}' | sort | tr '\n' ' '
  fi
}
if [[ -n $objdump ]]; then
  wanted=("mexFunction " "_mexFunction ")
else
  wanted=("mexFunction@@MEX mexVersion@@MEX ")
fi
status=0
for f in "$@"; do
  if [[ ! -f $f ]]; then
    echo "MISSING $f"
    status=1
    continue
  fi
  exports=$(exports_of "$f")
  ok=0
  for w in "${wanted[@]}"; do [[ $exports == "$w" ]] && ok=1; done
  if ((ok)); then
    echo "ok      $f"
  else
    echo "WRONG   $f exports: $exports"
    status=1
  fi
done
echo "$# module files checked"
exit $status
