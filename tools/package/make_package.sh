#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Writes the Octave package winnow-VERSION.tar.gz: DESCRIPTION, INDEX,
# COPYING, the module sources with winnow_build.m (src/, compiled on the
# user's machine by "pkg install" through Octave's own mex, from
# pre_install.m), and the toolbox's Octave functions and demos (inst/).
# Usage: make_package.sh OUT_DIR     (prints the path of the archive)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
version=$(tr -d ' \n' < "$root/VERSION")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg="$stage/winnow"
mkdir -p "$pkg/src/winnow" "$pkg/inst"

# The sources the modules are compiled from: the module folders without
# their tests, benchmarks and checks.
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files -- host sieve warp codec probes)
else
  files=$(find host sieve warp codec probes -type f)
fi
for f in $files; do
  case "/$f" in
    */tests/* | */perf/* | */verify/* | */testhost/*) continue ;;
  esac
  mkdir -p "$pkg/src/winnow/$(dirname "$f")"
  cp "$f" "$pkg/src/winnow/$f"
done
mkdir -p "$pkg/src/winnow/cmake"
cp cmake/mex.map "$pkg/src/winnow/cmake/"
cp winnow_build.m modules.txt VERSION "$pkg/src/winnow/"
# pre_install compiles the modules into inst/ while pkg install runs, one
# line a module, and adds each module's tests and demo (src/extras/) to its
# help file; the demo scripts go to inst/private/.
cp tools/package/pre_install.m "$pkg/"
octave-cli -q --norc --no-gui --no-window-system \
  --eval "addpath ('$root/tools/package'); write_package_extras ('$root', '$pkg/src/extras', '$pkg/inst/private')"
cp COPYING "$pkg/COPYING"
# (with the Slurm job script and its submitter, found beside winnow_batch)
for f in tools/batch/*.m tools/batch/*.sbatch tools/batch/winnow_batch_*.sh; do cp "$f" "$pkg/inst/"; done
# The overview (help winnow).
cp tools/help/winnow.m "$pkg/inst/"
# The functions written in Octave that ship beside the modules.
functions=$(grep -v '^#' tools/package/functions.txt)
for f in $functions; do cp "$f" "$pkg/inst/"; done

sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u +%Y-%m-%d)/" tools/package/DESCRIPTION.in > "$pkg/DESCRIPTION"
# INDEX: every module of the registry (through winnow_build's table) and
# every listed function, by group, and the batch functions.
octave-cli -q --norc --no-gui --no-window-system --eval "
  addpath ('$root');
  mods = winnow_build ('-list');
  functions = strsplit (strtrim ('$(echo $functions)'));
  for k = 1:numel (functions)
    [~, name] = fileparts (functions{k});
    mods(end + 1).name = name;
    mods(end).help = functions{k};
  end
  groups = {'Connected-set sieves', 'sieve/'; 'Warps and deformations', 'warp/'; ...
            'Decoding', 'codec/'; 'Timing probes', 'probes/'};
  fid = fopen ('$pkg/INDEX', 'w');
  fprintf (fid, 'winnow >> Winnow image-analysis toolbox\n');
  for g = 1:rows (groups)
    names = {mods(strncmp ({mods.help}, groups{g,2}, numel (groups{g,2}))).name};
    if (! isempty (names))
      fprintf (fid, '%s\n %s\n', groups{g,1}, strjoin (names, ' '));
    end
  end
  batch = dir ('$root/tools/batch/*.m');
  fprintf (fid, 'Batch work\n %s\n', strjoin (strrep ({batch.name}, '.m', ''), ' '));
  fclose (fid);
" 2>/dev/null

tarball="$out/winnow-$version.tar.gz"
tar -C "$stage" -czf "$tarball" winnow
echo "$tarball"
