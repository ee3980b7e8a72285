#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs a Windows program of the cross builds under Wine on a private Xvfb
# display, for programs that need a window system: facetbend's hidden window
# (Wine has no window without an X display; it draws into the DIB through
# Mesa's OSMesa either way). The program runs in a Wine prefix of its own
# (see wine-run.sh), one at a time.
# Usage: wine-xvfb.sh ARCH PROGRAM [ARGS...]     ARCH: x86_64 or i686
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# xvfb-run -a picks a free display number by probing, which races between
# programs started at once; and the programs share one Wine prefix, whose
# wineserver must not outlive its display: one at a time.
lock=${XDG_CACHE_HOME:-$HOME/.cache}/winnow-wine-xvfb.lock
mkdir -p "$(dirname "$lock")"
exec 9>"$lock"
flock 9
export WINNOW_WINE_X11=1
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$here/wine-run.sh" "$@"
