#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# CMake's cross-compiling emulator of the x86_64 Windows build.
exec "$(dirname "$0")/wine-run.sh" x86_64 "$@"
