#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Sieves one folder of images on several machines at once with GNU parallel:
# the folder is cut into as many parts as there are job slots, and each part
# runs winnow_batch (itself parallel over the cores of its machine) on one
# of the hosts.
#
# Usage: winnow_batch_hosts.sh HOSTS PARTS INDIR OUTDIR MESHES [FILTERS [TYPE]]
#   HOSTS   GNU parallel's --sshlogin list: "1/node1,1/node2" (one part at a
#           time on each host), ":" for this machine only
#   PARTS   how many parts to cut the folder into (usually the host count)
#   MESHES  an Octave row, e.g. "[10 100 1000]"
# Every host needs Octave with the winnow package installed (pkg install)
# and the same paths to INDIR and OUTDIR (a shared file system). Set
# WINNOW_BATCH_SETUP to Octave code that replaces "pkg load winnow" (the
# tests use it to put a build folder on the path).
set -euo pipefail
if (($# < 5)); then
  sed -n '2,17p' "$0"
  exit 2
fi
hosts=$1 parts=$2 indir=$3 outdir=$4 meshes=$5 filters=${6:-} type=${7:-l}
setup=${WINNOW_BATCH_SETUP:-pkg load winnow}
seq 1 "$parts" | parallel --sshlogin "$hosts" --halt never --tag --line-buffer \
  octave-cli -q --norc --no-gui --no-window-system --eval \
  "\"$setup; s = winnow_batch ('$indir', '$outdir', $meshes, '$filters', '$type', 'part', [{} $parts]); exit (0);\""
