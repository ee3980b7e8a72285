#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs a Windows program of the cross builds under Wine, with the mingw-w64
# runtime DLLs (libstdc++, libgcc, winpthread, gfortran) on its DLL search
# path and a Wine prefix of the project's own. Used as CMake's
# cross-compiling emulator.
#
# Programs run without an X display here (DISPLAY is removed), in the prefix
# winnow-wine. Those that need one go through wine-xvfb.sh, which gives them
# a private Xvfb display and a prefix of their own, winnow-wine-x11: Wine's
# desktop belongs to the prefix's wineserver and takes the display (or
# none) of the program that started it, so a program on Xvfb that joined a
# server whose desktop had started without a display could make no window.
# Usage: wine-run.sh ARCH PROGRAM [ARGS...]     ARCH: x86_64 or i686
set -euo pipefail
arch=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
cache=${XDG_CACHE_HOME:-$HOME/.cache}
if [[ -z ${WINNOW_WINE_X11:-} ]]; then
  export WINEPREFIX=${WINEPREFIX:-$cache/winnow-wine}
  unset DISPLAY WAYLAND_DISPLAY
else
  export WINEPREFIX=$cache/winnow-wine-x11
fi
# The prefix is made once, without our DLL path (made with it, Wine would
# not find its own system DLLs), without a display (so that no first-start
# window can wait for anyone), and only by one of the programs run at once.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    env -u DISPLAY -u WAYLAND_DISPLAY wine wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
) 9>"$WINEPREFIX.lock"
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
gccdir=$(ls -d /usr/lib/gcc/"$arch"-w64-mingw32/*-posix | sort -V | tail -n 1)
export WINEPATH="$(winpath "$gccdir");$(winpath /usr/"$arch"-w64-mingw32/lib)"
if [[ -z ${WINNOW_WINE_X11:-} ]]; then
  # Now and then (once in a few hundred starts, with many programs starting
  # at once) Wine fails to start a program at all: "Application could not
  # be started ... ShellExecuteEx failed". The program never ran, so it is
  # started once more; any other failure is the program's own.
  err=$(mktemp)
  trap 'rm -f "$err"' EXIT
  for attempt in 1 2; do
    status=0
    wine "$@" 2>"$err" || status=$?
    cat "$err" >&2
    if (( status == 0 )) || ! grep -q "ShellExecuteEx failed" "$err"; then
      break
    fi
  done
  exit $status
fi
# On the private display: the prefix's wineserver, with the desktop and
# whatever else it runs, is ended before the display goes away, so that the
# next program starts its own on its own display.
status=0
wine "$@" || status=$?
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
exit $status
