#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# winnow_batch on a running Slurm: a private single-node cluster sieves a
# folder of generated images as a 4-task job array submitted by
# winnow_batch_slurm.sh; every result must equal a direct call and the
# summary job must find them all. Then one task of a second array is
# cancelled before it runs: the summary job must name its part and fail.
# Skipped (exit status 77, with the reason) when Slurm cannot start here.
# Usage: batch_slurm.sh OCTAVE_MODULE_DIR
set -euo pipefail
mods=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
source "$here/tests/slurm_cluster.sh"
trap 'slurm_stop; rm -rf "$work"' EXIT
if ! slurm_start "$work/slurm"; then
  echo "batch_slurm: SKIPPED: Slurm cannot start on this machine: $slurm_why"
  exit 77
fi
octave=(octave-cli -q --norc --no-gui --no-window-system)
n=14
mkdir -p "$work/in"
"${octave[@]}" --eval "
  rand ('state', 3);
  for i = 1:$n
    img = conv2 (rand (200 + 8 * i, 160), ones (5) / 25, 'valid');
    imwrite (uint8 (255 * img), sprintf ('$work/in/s%02d.png', i));
  end"
export WINNOW_BATCH_SETUP="addpath ('$mods', '$here')" WINNOW_BATCH_LOGS=$work/logs
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Submits an array of 4 tasks into OUT with more sbatch options; sets
# $array and $summary.
submit() {
  local out=$1
  shift
  local ids
  ids=$(bash "$here/winnow_batch_slurm.sh" 4 "$work/in" "$out" "[5 50]" om b -- "$@")
  array=$(sed -n 's/^array \([0-9]*\), summary \([0-9]*\)$/\1/p' <<< "$ids")
  summary=$(sed -n 's/^array \([0-9]*\), summary \([0-9]*\)$/\2/p' <<< "$ids")
  [[ -n $array && -n $summary ]] || fail "no job ids: $ids"
}

exit_code() {
  scontrol show job "$1" | sed -n 's/.* ExitCode=\([0-9]*\):.*/\1/p' | head -n 1
}

# Every task done, every result equal to a direct call.
start=$(date +%s%N)
submit "$work/out"
slurm_wait "$array" && slurm_wait "$summary" || fail "the jobs did not end: $(squeue)"
echo "batch_slurm: 4 tasks and the summary job over $n images in $(( ($(date +%s%N) - start) / 1000000 )) ms"
grep -q "winnow_batch: check: $n of $n images have all their results, 0 missing" \
  "$work/logs/winnow_batch_${summary}_summary.out" || fail "summary: $(cat "$work/logs/"*summary.out)"
[[ $(exit_code "$summary") == 0 ]] || fail "summary job exit code $(exit_code "$summary")"
for t in 0 1 2 3; do
  grep -q "winnow_batch: [0-9]* of [0-9]* images done, 0 failed" "$work/logs/winnow_batch_${array}_$t.out" ||
    fail "task $t: $(cat "$work/logs/winnow_batch_${array}_$t.out")"
done
"${octave[@]}" --eval "
  addpath ('$mods');
  for i = 1:$n
    img = imread (sprintf ('$work/in/s%02d.png', i));
    [a, b] = areawinnow (img, [5 50], 'om', [1 2], 'b');
    assert (isequal (int32 (imread (sprintf ('$work/out/s%02d_png_m5.png', i))) - 32768, int32 (a)), 'image %d', i);
    assert (isequal (int32 (imread (sprintf ('$work/out/s%02d_png_m50.png', i))) - 32768, int32 (b)), 'image %d', i);
  end" || fail "results differ from direct calls"
[[ $(ls "$work/out" | wc -l) == $((2 * n)) ]] || fail "$(ls -a "$work/out")"

# A task cancelled before it ran: the summary job names its part and fails.
submit "$work/out2" --hold
scancel "${array}_2"
scontrol release "$array" "$summary"
slurm_wait "$array" && slurm_wait "$summary" || fail "the jobs did not end: $(squeue)"
text=$(cat "$work/logs/winnow_batch_${summary}_summary.out")
grep -q "winnow_batch: check: 11 of $n images have all their results, 3 missing" <<< "$text" || fail "summary: $text"
grep -q "part 3 of 4: 3 images missing" <<< "$text" || fail "summary: $text"
[[ $(exit_code "$summary") == 1 ]] || fail "summary job exit code $(exit_code "$summary"), not 1"

if ((failures > 0)); then
  echo "batch_slurm: $failures failures"
  exit 1
fi
echo "batch_slurm: every check passed"
