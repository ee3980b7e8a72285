#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# On demand: what a Slurm job-array task costs beyond its sieving, on a
# private single-node Slurm started here (as the test starts it). Each of
# 8 tasks sieves one 512 x 512 image; the same task's work run directly
# (Octave started, one image sieved and written) is the peer. Tasks run
# one at a time (--array=0-7%1) and all at once; best of two, interleaved.
# Usage: slurm_overhead.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
source "$here/tests/slurm_cluster.sh"
trap 'slurm_stop; rm -rf "$work"' EXIT
slurm_start "$work/slurm" || { echo "slurm_overhead: Slurm cannot start: $slurm_why"; exit 1; }
tasks=8
octave=(octave-cli -q --norc --no-gui --no-window-system)
mkdir -p "$work/in"
"${octave[@]}" --eval "
  rand ('state', 1);
  for i = 1:$tasks
    img = conv2 (rand (520), ones (9) / 81, 'valid');
    imwrite (uint8 (255 * (img - min (img(:))) / (max (img(:)) - min (img(:)))), sprintf ('$work/in/i%02d.png', i));
  end"
export WINNOW_BATCH_SETUP="addpath ('$build/octave', '$here')"
ms() { echo $(( $(date +%s%N) / 1000000 )); }
best_direct=999999 best_seq=999999 best_all=999999
for rep in 1 2; do
  t0=$(ms)
  "${octave[@]}" --eval "$WINNOW_BATCH_SETUP; winnow_batch ('$work/in', '$work/direct', [10 100 1000], 'mmm', 'l', 'part', [1 $tasks], 'workers', 1);" > /dev/null 2>&1
  t=$(( $(ms) - t0 )); ((t < best_direct)) && best_direct=$t
  for mode in seq all; do
    throttle=""
    [[ $mode == seq ]] && throttle="%1"
    t0=$(ms)
    id=$(sbatch --parsable --array="0-$((tasks - 1))$throttle" --output=/dev/null \
         "$here/winnow_batch.sbatch" sieve "$work/in" "$work/$mode$rep" "[10 100 1000]" mmm l)
    slurm_wait "${id%%;*}"
    t=$(( $(ms) - t0 ))
    if [[ $mode == seq ]]; then ((t < best_seq)) && best_seq=$t; else ((t < best_all)) && best_all=$t; fi
    n=$(ls "$work/$mode$rep" | wc -l)
    ((n == 3 * tasks)) || echo "slurm_overhead: $mode run wrote $n results, not $((3 * tasks))"
  done
done
echo "slurm_overhead: one task's work run directly (Octave start, 1 image of 512 x 512, 3 meshes): $best_direct ms"
echo "slurm_overhead: $tasks tasks one at a time: $best_seq ms, $(( best_seq / tasks )) ms a task," \
     "$(( best_seq / tasks - best_direct )) ms beyond the direct run"
echo "slurm_overhead: $tasks tasks at once on $(nproc) cores: $best_all ms from sbatch to the last task's end," \
     "$(( best_all - best_direct )) ms beyond one direct run"
