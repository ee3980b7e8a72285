#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds every module with winnow_build.m through Octave's own mex command
# into a fresh folder, then loads each from there and makes its smoke call.
# (That its table is the registry's is checked by registry.consumers.)
# Usage: test_build_script.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
octave-cli -q --norc --no-gui --no-window-system --eval "
  addpath ('$root'); addpath ('$root/tools/package');
  mods = winnow_build ('-list');
  try
    winnow_build ('$work/never', {'areawinnow', 'nonexistent'});
    error ('an unknown module name was taken');
  catch err
    assert (err.identifier, 'winnow:winnow_build:unknownModule');
    assert (! isempty (strfind (err.message, 'nonexistent')), err.message);
  end
  assert (! exist ('$work/never', 'dir'));
  out = '$work/mex dir';   # (a space in the folder's name)
  winnow_build (out);
  addpath (out);
  for k = 1:numel (mods)
    assert (strcmp (which (mods(k).name), fullfile (out, [mods(k).name '.mex'])), mods(k).name);
  end
  winnow_smoke ({mods.name});
  printf ('winnow_build: %d modules built and called\n', numel (mods));
"
