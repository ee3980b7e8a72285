#!/usr/bin/env bash
# Writes the package, installs it with "pkg install -local" into a private
# package prefix with private package lists, loads it and calls every
# module from it, with its help. The machine's global package list and the
# user's own list are compared before and after: the test must leave no
# trace (as root, a plain "pkg install" would register the package
# globally, in a folder this script removes).
# Usage: test_package.sh MODULE_MANIFEST
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
manifest=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
octave=(octave-cli -q --norc --no-gui --no-window-system)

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
names=$(cut -d'|' -f1 "$manifest" | sed "s/.*/'&'/" | paste -sd,)
functions=$(grep -v '^#' "$root/tools/package/functions.txt" | xargs -n1 basename | sed "s/\.m$//; s/.*/'&'/" | paste -sd,)
cd "$work"
HOME="$work" "${octave[@]}" --eval "
  pkg prefix '$work/pkg' '$work/pkg';
  pkg local_list '$work/octave_packages';
  pkg global_list '$work/global_packages';
  pkg install -local '$tarball';
  pkg load winnow;
  addpath ('$root/tools/package');
  names = {$names};
  for k = 1:numel (names)
    assert (strncmp (which (names{k}), '$work/pkg', numel ('$work/pkg')), names{k});
  end
  winnow_smoke (names);
  assert (exist ('winnow_batch') == 2);
  functions = {$functions};
  for k = 1:numel (functions)
    assert (strncmp (which (functions{k}), '$work/pkg', numel ('$work/pkg')), functions{k});
  end
  I = uint8 (reshape (0:59, 4, 5, 3));
  assert (facetbend_image (facetbend_image (I), 'photo'), I);
  installed = pkg ('list', 'winnow');
  printf ('package: %s %s installed, %d modules called\n', installed{1}.name, installed{1}.version, numel (names));
"
after=$(lists_state)
if [[ $before != "$after" ]]; then
  echo "test_package: the machine's or the user's Octave package list changed:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi
echo "package: global and user package lists unchanged"
