#!/usr/bin/env bash
# Installs what the Windows builds and their tests under Wine need: adds
# Debian's i386 architecture (for wine32) when it is missing, then the
# packages of tools/packages/optional/windows.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sudo=""
[[ $(id -u) -eq 0 ]] || sudo=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "windows setup: adding the i386 architecture"
  $sudo dpkg --add-architecture i386
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
fi
bash "$root/tools/install-deps.sh" optional/windows
bash "$root/tools/install-deps.sh" optional/windows-facetbend
