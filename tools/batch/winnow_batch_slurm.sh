#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Sieves one folder on a Slurm cluster: submits a job array of TASKS tasks,
# each running winnow_batch on its part of the folder, and a summary job
# that runs when every task has ended and checks that every image has all
# its results (its output names the parts that lack some). Prints the two
# job ids.
#
# Usage: winnow_batch_slurm.sh TASKS INDIR OUTDIR MESHES [FILTERS [TYPE]] [-- SBATCH_OPTION...]
#   MESHES   an Octave row, e.g. "[10 100 1000]"
#   SBATCH_OPTION  passed to both sbatch calls, e.g. --partition=short or
#            --cpus-per-task=N (N workers a task); the jobs' output goes
#            to WINNOW_BATCH_LOGS (default: the folder it is run from)
# Every node needs Octave with the winnow package installed (pkg install)
# and the folders on a shared file system. Set WINNOW_BATCH_SETUP to Octave
# code that replaces "pkg load winnow".
set -euo pipefail
if (($# < 4)); then
  sed -n '3,16p' "$0"
  exit 2
fi
tasks=$1 indir=$2 outdir=$3 meshes=$4
shift 4
args=()
while (($# > 0)) && [[ $1 != -- ]]; do args+=("$1"); shift; done
(($# > 0)) && shift
if ! [[ $tasks =~ ^[0-9]+$ ]] || ((tasks < 1)); then
  echo "winnow_batch_slurm.sh: TASKS must be a whole number >= 1, not $tasks" >&2
  exit 2
fi
script=$(dirname "$0")/winnow_batch.sbatch
log=${WINNOW_BATCH_LOGS:-$PWD}
mkdir -p "$log"
array=$(sbatch --parsable --array="0-$((tasks - 1))" --output="$log/winnow_batch_%A_%a.out" "$@" \
        "$script" sieve "$indir" "$outdir" "$meshes" "${args[@]}")
array=${array%%;*}
summary=$(sbatch --parsable --dependency="afterany:$array" --output="$log/winnow_batch_%j_summary.out" "$@" \
          "$script" check "$tasks" "$indir" "$outdir" "$meshes" "${args[@]}")
summary=${summary%%;*}
echo "array $array, summary $summary"
