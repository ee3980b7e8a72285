#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Writes the package, installs it with "pkg install -local" and checks it as
# its user meets it (check_installed.m): every module called from it, its
# help, the overview, lookfor, and each function's tests and demo run from
# the installed package; the install prints a line a module.
#
# As root (the default) the package goes into a private prefix with private
# package lists. With --as-user it is installed by an ordinary user
# (nobody, through setpriv) as that user would, with "pkg install -local"
# and the user's defaults, HOME in a temporary folder; without root, setpriv
# or that user, the test is skipped (exit 77).
#
# Either way the machine's global package list and the user's own list are
# compared before and after: the test must leave no trace (as root, a plain
# "pkg install" would register the package globally, in a folder this
# script removes).
# Usage: test_package.sh [--as-user]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=${1:-}
octave=(octave-cli -q --norc --no-gui --no-window-system)
if [[ $mode == --as-user ]]; then
  if [[ $(id -u) != 0 ]] || ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
    echo "test_package: the ordinary-user case needs root, setpriv and the user nobody; skipped"
    exit 77
  fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the machine's and the user's lists hold now (their paths as this
# user's Octave sees them, read with the real HOME).
lists_state () {
  "${octave[@]}" --eval 'printf ("%s\n%s\n", pkg ("global_list"), pkg ("local_list"))' 2>/dev/null |
    while read -r f; do
      if [[ -e $f ]]; then printf '%s %s\n' "$f" "$(sha256sum < "$f")"; else printf '%s absent\n' "$f"; fi
    done
}
before=$(lists_state)

tarball=$(bash "$root/tools/package/make_package.sh" "$work/dist")
# The modules users get here: the registry's rows for Linux. The INDEX
# lists each of them once under its group, with the functions shipped from
# the modules' folders, and nothing else there.
modules=$(/usr/bin/python3 "$root/tools/registry/registry.py" names linux)
expected=$({ echo "$modules"; grep -v '^#' "$root/tools/package/functions.txt" | grep -v '^tools/' |
             xargs -n1 basename | sed 's/\.m$//'; } | sort)
indexed=$(tar -xzOf "$tarball" winnow/INDEX |
          sed -n '/^\(Connected-set sieves\|Warps and deformations\|Decoding\|Timing probes\)$/{n;p;}' |
          tr ' ' '\n' | sed '/^$/d' | sort)
if [[ $expected != "$indexed" ]]; then
  echo "test_package: the INDEX does not list the registry's modules once each:" >&2
  diff <(echo "$expected") <(echo "$indexed") >&2 || true
  exit 1
fi
names=$(sed "s/.*/'&'/" <<< "$modules" | paste -sd,)
# The functions users call (the demos' helpers in tools/ aside).
functions=$(grep -v '^#' "$root/tools/package/functions.txt" | grep -v '^tools/' | xargs -n1 basename | sed "s/\.m$//; s/.*/'&'/" | paste -sd,)
mkdir -p "$work/home" "$work/tmp" "$work/helpers"
# (winnow_smoke takes the smoke calls from the registry through winnow_build.)
cp "$root/tools/package/winnow_smoke.m" "$root/tools/package/check_installed.m" "$root/winnow_build.m" \
   "$root/modules.txt" "$work/helpers/"
run=(env HOME="$work/home" TMPDIR="$work/tmp")
if [[ $mode == --as-user ]]; then
  # The user's defaults: pkg install -local puts the package under HOME.
  chmod 711 "$work"
  chmod -R a+rX "$work/dist" "$work/helpers"
  chown -R nobody:nogroup "$work/home" "$work/tmp"
  run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}")
  setup=""
  prefix="$work/home"
  what="smoke"
else
  setup="pkg prefix '$work/pkg' '$work/pkg'; pkg local_list '$work/octave_packages'; pkg global_list '$work/global_packages';"
  prefix="$work/pkg"
  what="tests"
fi
cd "$work/tmp"

# The install, and its progress: one line a module.
"${run[@]}" "${octave[@]}" --eval "$setup pkg install -local '$tarball';" 2>&1 | tee "$work/install.log"
for m in $modules; do
  if [[ $(grep -c "^winnow_build: $m\$" "$work/install.log") != 1 ]]; then
    echo "test_package: pkg install printed no progress line (or several) for $m" >&2
    exit 1
  fi
done

"${run[@]}" "${octave[@]}" --eval "
  $setup
  pkg load winnow;
  addpath ('$work/helpers');
  check_installed ({$names}, {$functions}, '$prefix', '$what');
  assert (exist (fullfile (fileparts (which ('winnow_batch')), 'winnow_batch_slurm.sh'), 'file') == 2);
  installed = pkg ('list', 'winnow');
  printf ('package: %s %s installed, %d modules called\n', installed{1}.name, installed{1}.version, numel ({$names}));
"
after=$(lists_state)
if [[ $before != "$after" ]]; then
  echo "test_package: the machine's or the user's Octave package list changed:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi
echo "package: global and user package lists unchanged"
