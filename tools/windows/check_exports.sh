#!/usr/bin/env bash
# Checks that each Windows module file given exports mexFunction and
# nothing else (its export table, as objdump -p shows it).
# Usage: check_exports.sh OBJDUMP MODULE_FILE...
set -uo pipefail
objdump=$1
shift
status=0
for f in "$@"; do
  if [[ ! -f $f ]]; then
    echo "MISSING $f"
    status=1
    continue
  fi
  # The rows of the "[Ordinal/Name Pointer] Table" are "[ n] name".
  exports=$("$objdump" -p "$f" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
            sed -n 's/^\s*\[\s*[0-9]*\]\s*\(\S*\)$/\1/p' | sort | tr '\n' ' ')
  if [[ $exports == "mexFunction " || $exports == "_mexFunction " ]]; then
    echo "ok      $f"
  else
    echo "WRONG   $f exports: $exports"
    status=1
  fi
done
echo "$# module files checked"
exit $status
