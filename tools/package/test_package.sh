#!/usr/bin/env bash
# Writes the package, installs it with "pkg install" into a private
# package prefix, loads it and calls every module from it, with its help.
# Usage: test_package.sh MODULE_MANIFEST
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
manifest=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball=$(bash "$root/tools/package/make_package.sh" "$work/dist")
names=$(cut -d'|' -f1 "$manifest" | sed "s/.*/'&'/" | paste -sd,)
cd "$work"
HOME="$work" octave-cli -q --norc --no-gui --no-window-system --eval "
  pkg prefix '$work/pkg' '$work/pkg';
  pkg local_list '$work/octave_packages';
  pkg install '$tarball';
  pkg load winnow;
  addpath ('$root/tools/package');
  names = {$names};
  for k = 1:numel (names)
    assert (strncmp (which (names{k}), '$work/pkg', numel ('$work/pkg')), names{k});
  end
  winnow_smoke (names);
  assert (exist ('winnow_batch') == 2);
  installed = pkg ('list', 'winnow');
  printf ('package: %s %s installed, %d modules called\n', installed{1}.name, installed{1}.version, numel (names));
"
