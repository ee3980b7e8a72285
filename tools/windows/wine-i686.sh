#!/usr/bin/env bash
# CMake's cross-compiling emulator of the i686 Windows build.
exec "$(dirname "$0")/wine-run.sh" i686 "$@"
