#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# CMake's cross-compiling emulator of the i686 Windows build.
exec "$(dirname "$0")/wine-run.sh" i686 "$@"
