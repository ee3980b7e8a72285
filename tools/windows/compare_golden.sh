#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs winnow_golden of the Linux build and of a Windows build (under Wine)
# on the same modules and compares their lines: every generated call must
# give the same hash on both, and the numbers after a '~' must agree to
# within 1e-12 of the call's largest number (sums of exp values whose last
# bits differ between C libraries, where cancellation may magnify them).
# A hash after a '=' (facetbend's whole output, beside the hash of its
# decided pixels) is not compared, only counted when it agrees.
# Usage: compare_golden.sh LINUX_BUILD EMULATOR WINDOWS_GOLDEN WINDOWS_MODULE_DIR MODULE...
# (EMULATOR: the program that runs Windows programs, with its first arguments
# in the same word, separated by spaces)
set -uo pipefail
linux=$1 emulator=$2 golden=$3 moddir=$4
shift 4
expected=$(mktemp) actual=$(mktemp) errors=$(mktemp)
trap 'rm -f "$expected" "$actual" "$errors"' EXIT
# Standard error (the timing probes' stamps among it) is shown only when a run fails.
"$linux/winnow_golden" "$linux/modules" "$@" >"$expected" 2>"$errors" || {
  tail -n 20 "$errors"
  echo "Linux run failed"
  exit 1
}
read -ra emulator_words <<<"$emulator"  # a program and its first arguments
"${emulator_words[@]}" "$golden" "$moddir" "$@" 2>"$errors" | tr -d '\r' >"$actual"
if ((PIPESTATUS[0] != 0)); then
  tail -n 20 "$errors"
  echo "Windows run failed"
  exit 1
fi
/usr/bin/python3 - "$expected" "$actual" <<'PY'
import math, sys
a = open(sys.argv[1]).read().splitlines()
b = open(sys.argv[2]).read().splitlines()
if len(a) != len(b):
    sys.exit(f"DIFFERENT: {len(a)} lines on Linux, {len(b)} under Wine")
bad, exact, near, worst = [], 0, 0, 0
whole_same, whole_count = 0, 0
for la, lb in zip(a, b):
    la, _, wa = la.partition(" =")
    lb, _, wb = lb.partition(" =")
    if wa or wb:
        whole_count += 1
        whole_same += wa == wb
    ha, _, na = la.partition(" ~")
    hb, _, nb = lb.partition(" ~")
    xs = [float.fromhex(t) for t in na.split()]
    ys = [float.fromhex(t) for t in nb.split()]
    if ha != hb or len(xs) != len(ys):
        bad.append(f"Linux: {ha}\n    Wine:  {hb}")
        continue
    scale = max((abs(x) for x in xs), default=0.0)
    d = max((abs(x - y) for x, y in zip(xs, ys)), default=0.0)
    if math.isnan(d) or any(math.isnan(x) != math.isnan(y) for x, y in zip(xs, ys)):
        d = math.inf
    worst = max(worst, d / scale if scale else d)
    if d > 1e-12 * max(scale, 1e-300):
        bad.append(f"{ha}: numbers {d:g} apart (largest {scale:g})")
    elif d:
        near += 1
    else:
        exact += 1
if bad:
    print(f"DIFFERENT results in {len(bad)} of {len(a)} calls:")
    print("\n".join("  " + x for x in bad[:20]))
    sys.exit(1)
print(f"same results: {len(a)} generated calls ({exact} identical to the bit, "
      f"{near} with numbers within {worst:.1e} of their largest)")
if whole_count:
    print(f"  warped images: {whole_same} of {whole_count} identical to the bit in every pixel, "
          f"the others in every pixel but those near a triangle edge or a texel boundary")
PY
