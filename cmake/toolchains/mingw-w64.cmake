# SPDX-License-Identifier: BSD-3-Clause
# Cross build for Windows with Debian's mingw-w64 compilers (POSIX threads,
# for std::thread), for the processor MINGW_ARCH that the including
# toolchain file sets. Programs run under Wine (tests, checks).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_ARCH})
set(CMAKE_C_COMPILER ${MINGW_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_ARCH}-w64-mingw32-g++-posix)
# Fortran: the reference LAPACK of the 64-bit build's timing probes.
set(CMAKE_Fortran_COMPILER ${MINGW_ARCH}-w64-mingw32-gfortran-posix)
set(CMAKE_RC_COMPILER ${MINGW_ARCH}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_ARCH}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/windows/wine-${MINGW_ARCH}.sh)
