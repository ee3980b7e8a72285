#!/usr/bin/env bash
# CMake's cross-compiling emulator of the x86_64 Windows build.
exec "$(dirname "$0")/wine-run.sh" x86_64 "$@"
