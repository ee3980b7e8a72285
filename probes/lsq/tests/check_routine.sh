#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Checks that each least-squares probe library calls the LAPACK routine its
# name says: the routine is among its symbols (imported from liblapack on
# Linux, linked in from the static reference LAPACK on Windows) and the
# other routine is not. Every build of a probe (own host, Octave, the real
# Windows host) is checked, since each is compiled on its own.
# Usage: check_routine.sh NM FILE ROUTINE OTHER [FILE ROUTINE OTHER]...
set -uo pipefail
nm=$1
shift
status=0
while (($# >= 3)); do
  file=$1 want=$2 other=$3
  shift 3
  if [[ ! -f $file ]]; then
    echo "MISSING $file"
    status=1
    continue
  fi
  # Static symbols where the file has them, dynamic ones for an ELF library.
  symbols=$({ "$nm" "$file" 2>/dev/null; "$nm" -D "$file" 2>/dev/null; } | awk '{print $NF}' | sort -u)
  if grep -qx "$want" <<<"$symbols" && ! grep -qx "$other" <<<"$symbols"; then
    echo "ok      $file calls $want"
  else
    has=$(grep -xE 'dgels[sy]_' <<<"$symbols" | tr '\n' ' ')
    echo "WRONG   $file: wanted $want and not $other, has: ${has:-neither}"
    status=1
  fi
done
exit $status
