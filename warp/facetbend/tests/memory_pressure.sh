#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# facetbend under an address-space limit, one Octave child per run: the
# child first fills FILL MiB (x = ones (1, FILL * 2^17)), calls facetbend,
# frees the fill and calls it again. Every run must end by itself (no crash,
# no hang) with each call either warping correctly or failing with a
# winnow:facetbend identifier, and the call after the fill is freed must
# warp correctly. With SETUP_FIRST=1 the child calls facetbend once before
# the fill (the renderer set up, later calls under pressure).
# Usage: memory_pressure.sh OCTAVE_MODULE_DIR [FILL...]
#   FILL: MiB to fill, or +N to fill all but N MiB of what the limit leaves
#   (the same test on any machine, whatever Octave itself takes);
#   no FILL: the whole sweep, 0 to 2400 MiB in steps of 50.
# Environment: LIMIT (bytes, default 2621440000), TIMEOUT (seconds per run,
# default 120), SETUP_FIRST (0 or 1).
set -uo pipefail
dir=$1
shift
fills=("$@")
if ((${#fills[@]} == 0)); then
  mapfile -t fills < <(seq 0 50 2400)
fi
limit=${LIMIT:-2621440000}
timeout=${TIMEOUT:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

script='
addpath (getenv ("FACETBEND_DIR"));
img = uint8 (reshape (1:48, 4, 4, 3));  v = single ([0 0 4 0 4 4]);
## The triangle (0,0) (4,0) (4,4) covers the pixels whose centre has y < x
## (and those on the diagonal, by the rasterization rule): bytes of pixel
## (x, y) at 3 (4 y + x) + 1.. of the interleaved raster.
want = zeros (4, 4, 3, "uint8");
for y = 0:3, for x = 0:3, if y <= x, e = 3 * (4 * y + x) + (1:3); want(e) = img(e); end, end, end
if (strcmp (getenv ("SETUP_FIRST"), "1") && ! isequal (facetbend (img, v, v), want))
  printf ("set-up call WRONG RESULT\n");  exit (0);
end
fill = getenv ("FILL");
if (fill(1) == "+")
  ## "+N": fill all but N MiB of the address space the limit leaves.
  statm = fileread ("/proc/self/statm");
  used = str2double (strtok (statm)) * 4096;
  fill = floor ((str2double (getenv ("LIMIT")) - used) / 2^20) - str2double (fill(2:end));
else
  fill = str2double (fill);
end
try
  x = ones (1, fill * 2^17);
catch
  printf ("fill failed\n");  exit (0);
end
for call = {"first", "second"}
  try
    out = facetbend (img, v, v);
    if (isequal (out, want)), printf ("%s ok\n", call{1}); else, printf ("%s WRONG RESULT\n", call{1}); end
  catch e
    printf ("%s error %s | %s\n", call{1}, e.identifier, e.message);
  end
  clear x;
end
'
status=0
for fill in "${fills[@]}"; do
  out=$work/out.txt
  FACETBEND_DIR=$dir FILL=$fill LIMIT=$limit SETUP_FIRST=${SETUP_FIRST:-0} OPENBLAS_NUM_THREADS=1 \
    timeout -s KILL "$timeout" prlimit --as="$limit" \
    octave-cli -q --norc --no-gui --no-window-system --eval "$script" >"$out" 2>"$work/err.txt"
  rc=$?
  first=$(grep -m1 '^first ' "$out" || true)
  second=$(grep -m1 '^second ' "$out" || true)
  verdict=ok
  if ((rc == 137)); then
    verdict="HUNG (killed after $timeout s)"
  elif ((rc != 0)); then
    verdict="CRASHED (exit $rc)"
  elif grep -q 'WRONG' "$out"; then
    verdict="WRONG RESULT"
  elif grep -q '^fill failed' "$out"; then
    verdict="fill did not fit (no facetbend call)"
  elif [[ $first != "first ok" && $first != "first error winnow:facetbend:"* ]]; then
    verdict="BAD FIRST CALL"
  elif [[ $second != "second ok" ]]; then
    verdict="BAD SECOND CALL"
  fi
  case $verdict in
    ok | fill*) ;;
    *) status=1 ;;
  esac
  printf "FILL %5s MiB: %-40s | %-60.60s | %s\n" "$fill" "$verdict" "${first:-(none)}" "${second:-(none)}"
  if [[ $verdict != ok && $verdict != fill* ]]; then sed 's/^/    stderr: /' "$work/err.txt" | tail -n 5; fi
done
exit $status
