#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs what the Windows builds and their tests under Wine need: adds
# Debian's i386 architecture (for wine32) when it is missing, then the
# packages of tools/packages/optional/windows*.txt.
#
# With LAPACK_DIR given, also puts the source of Debian's reference LAPACK
# package (BLAS included) there, unpacked as LAPACK_DIR/lapack-VERSION, for
# the timing probes of the 64-bit Windows build: Debian has no LAPACK built
# for mingw-w64. For that it adds the deb-src lines of the system's Debian
# archive to apt's sources (once). A source already there is kept.
# Usage: setup.sh [LAPACK_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sudo=""
[[ $(id -u) -eq 0 ]] || sudo=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "windows setup: adding the i386 architecture"
  $sudo dpkg --add-architecture i386
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
fi
bash "$root/tools/install-deps.sh" optional/windows optional/windows-facetbend optional/windows-lapack

lapack_dir=${1:-}
[[ -n $lapack_dir ]] || exit 0
if compgen -G "$lapack_dir/lapack-*/CMakeLists.txt" >/dev/null; then
  echo "windows setup: LAPACK source present in $lapack_dir"
  exit 0
fi
if ! apt-cache showsrc lapack 2>/dev/null | grep -q '^Package: lapack'; then
  # The Debian archive the system installs from, as source lines too.
  list=/etc/apt/sources.list.d/winnow-deb-src.sources
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
  elif [[ -f /etc/apt/sources.list ]]; then
    list=/etc/apt/sources.list.d/winnow-deb-src.list
    sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list | $sudo tee "$list" >/dev/null
  fi
  echo "windows setup: Debian source lines in $list"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
fi
mkdir -p "$lapack_dir"
tmp=$(mktemp -d "$lapack_dir/fetch.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && apt-get source -q lapack)
src=$(ls -d "$tmp"/lapack-*/ | head -n 1)
mv "$src" "$lapack_dir/"
echo "windows setup: LAPACK source in $lapack_dir/$(basename "$src")"
