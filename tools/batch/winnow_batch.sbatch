#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Slurm job script of winnow_batch: in a job array, each task sieves its
# part of the folder (winnow_batch's "part", "slurm": the task's place in
# the array and the array's task count, 0-based or 1-based ids alike) with
# as many workers as the task has CPUs (--cpus-per-task, default 1); as
# the summary job, it checks that every image has all its results and
# names the parts that lack some (exit status 1 then).
#
# Submitted by winnow_batch_slurm.sh, or by hand:
#   sbatch --array=0-15 --cpus-per-task=4 winnow_batch.sbatch sieve IN OUT "[10 100]" mm l
#   sbatch --dependency=afterany:JOBID winnow_batch.sbatch check 16 IN OUT "[10 100]" mm l
# Set WINNOW_BATCH_SETUP to Octave code that replaces "pkg load winnow".
#SBATCH --job-name=winnow_batch
#SBATCH --signal=B:INT@30
set -uo pipefail
mode=${1:?sieve or check}; shift
if [[ $mode == check ]]; then
  parts=${1:?number of parts}; shift
  part="'check', $parts"
else
  part="'part', 'slurm', 'workers', ${SLURM_CPUS_PER_TASK:-1}"
fi
export WINNOW_BATCH_IN=${1:?input folder} WINNOW_BATCH_OUT=${2:?output folder}
export WINNOW_BATCH_MESHES=${3:?meshes} WINNOW_BATCH_FILTERS=${4:-} WINNOW_BATCH_TYPE=${5:-l}
# (Slurm's INT before the time limit reaches Octave, which then stops its
# workers, removes their partial files and prints its summary.)
octave-cli -q --norc --no-gui --no-window-system --eval "
  ${WINNOW_BATCH_SETUP:-pkg load winnow};
  s = winnow_batch (getenv ('WINNOW_BATCH_IN'), getenv ('WINNOW_BATCH_OUT'), ...
                    str2num (getenv ('WINNOW_BATCH_MESHES')), getenv ('WINNOW_BATCH_FILTERS'), ...
                    getenv ('WINNOW_BATCH_TYPE'), $part);
  exit (numel (s.failed) > 0 && strcmp ('$mode', 'check'));" &
pid=$!
trap 'kill -INT $pid 2>/dev/null' INT
wait "$pid"
status=$?
if ((status > 128)) && kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  status=$?
fi
exit "$status"
