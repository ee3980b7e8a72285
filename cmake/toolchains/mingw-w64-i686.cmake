# SPDX-License-Identifier: BSD-3-Clause
# Cross build for 32-bit Windows (i686); see mingw-w64.cmake.
set(MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
