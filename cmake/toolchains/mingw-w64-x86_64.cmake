# SPDX-License-Identifier: BSD-3-Clause
# Cross build for 64-bit Windows (x86_64); see mingw-w64.cmake.
set(MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
