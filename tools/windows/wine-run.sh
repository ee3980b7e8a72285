#!/usr/bin/env bash
# Runs a Windows program of the cross builds under Wine, with the mingw-w64
# runtime DLLs (libstdc++, libgcc, winpthread) on its DLL search path and a
# Wine prefix of the project's own. Used as CMake's cross-compiling emulator.
# Usage: wine-run.sh ARCH PROGRAM [ARGS...]     ARCH: x86_64 or i686
set -euo pipefail
arch=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/winnow-wine}
# The prefix is made once, without our DLL path (made with it, Wine would
# not find its own system DLLs), and only by one of the tests run at once.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
) 9>"$WINEPREFIX.lock"
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
gccdir=$(ls -d /usr/lib/gcc/"$arch"-w64-mingw32/*-posix | sort -V | tail -n 1)
export WINEPATH="$(winpath "$gccdir");$(winpath /usr/"$arch"-w64-mingw32/lib)"
exec wine "$@"
