# SPDX-License-Identifier: BSD-3-Clause
# Helpers shared by every module's CMakeLists.txt.
#
#   winnow_add_module(NAME)
#   winnow_add_module(NAME TESTONLY SOURCES <gateway sources> [LIBS <libs>] [HELP <file.m>])
#
# builds module NAME of the registry (modules.txt: its gateway sources,
# libraries, definitions and help text; nothing where its row leaves this
# build out), or a module that exists only for the tests, twice:
#   - against our own host layer: target NAME, file build/modules/NAME.mexa64,
#     loaded by the C++ tests through winnow::testhost::Module;
#   - against Octave's MEX interface (when WINNOW_OCTAVE): target NAME_octave,
#     file build/octave/NAME.mex, with the help file copied beside it as NAME.m.
# (and on Windows, against the real host's headers, target NAME_realhost).
# Put the algorithm in a core library (winnow_add_core, below).
#
#   winnow_add_gtest(NAME SOURCES <sources> [LIBS <libs>] [PREFIX <prefix>])
#     a GoogleTest executable (main from winnow_testmain: module faults seen
#     by winnow::testhost::checkedCall fail the running test); its tests are
#     registered with CTest, their names after PREFIX (for a second program
#     of the same tests).
#
#   winnow_add_octave_function(FILE <NAME.m>)
#     a function written in Octave that ships beside the modules: copied into
#     build/octave, its own test blocks run as the test octave.NAME. It must
#     be listed in tools/package/functions.txt, which puts it in the package.
#
#   winnow_add_octave_test(NAME FILE <file with %!test blocks> [PATHS <more directories for the path>])
#     runs Octave's test blocks of FILE with build/octave (and build/octave-tests,
#     where TESTONLY modules go) on the path, and host/tests/octave, the
#     helpers every module's tests share (check_errors).

set(WINNOW_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
set(WINNOW_OCTAVE_DIR ${CMAKE_BINARY_DIR}/octave)
set(WINNOW_OCTAVE_TEST_DIR ${CMAKE_BINARY_DIR}/octave-tests)  # modules that exist only for tests
set(WINNOW_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/mex.map)

if(WINNOW_OCTAVE)
  find_program(MKOCTFILE mkoctfile REQUIRED)
  find_program(OCTAVE_CLI octave-cli REQUIRED)
  execute_process(COMMAND ${MKOCTFILE} -p OCTINCLUDEDIR OUTPUT_VARIABLE OCTAVE_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${MKOCTFILE} -p OCTLIBDIR OUTPUT_VARIABLE OCTAVE_LIB_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  message(STATUS "Octave MEX headers: ${OCTAVE_INCLUDE_DIR}")
endif()

function(winnow_add_module NAME)
  cmake_parse_arguments(ARG "TESTONLY" "HELP" "SOURCES;LIBS" ${ARGN})
  set(defines "")
  if(ARG_TESTONLY)
    set(gateway ${ARG_SOURCES})
    set(libs ${ARG_LIBS})
    set(help ${ARG_HELP})
  else()
    if(ARG_SOURCES OR ARG_LIBS OR ARG_HELP)
      message(FATAL_ERROR "winnow_add_module(${NAME}): the module's sources, libraries and help text are its row "
                          "in modules.txt; call winnow_add_module(${NAME}) alone")
    endif()
    if(NOT NAME IN_LIST WINNOW_REGISTRY_ALL_MODULES)
      message(FATAL_ERROR "winnow_add_module(${NAME}): modules.txt has no row for module ${NAME}")
    endif()
    if(NOT NAME IN_LIST WINNOW_REGISTRY_MODULES)
      return()  # not delivered for this build
    endif()
    _winnow_registry_folder(module ${NAME} ${WINNOW_MODULE_${NAME}_FOLDER})
    set(gateway ${WINNOW_MODULE_${NAME}_GATEWAY})
    set(libs ${WINNOW_MODULE_${NAME}_LIBS})
    set(help ${WINNOW_MODULE_${NAME}_HELP})
    set(defines ${WINNOW_MODULE_${NAME}_DEFINES})
  endif()
  set(octave_dir ${WINNOW_OCTAVE_DIR})
  if(ARG_TESTONLY)
    set(octave_dir ${WINNOW_OCTAVE_TEST_DIR})
  endif()
  # Both builds export exactly mexFunction and mexVersion (one source gives
  # every module the latter): everything else, the cores linked in among it,
  # stays inside the module, so that two modules in one host process never
  # share a symbol.
  # Windows builds export mexFunction alone (by its declaration); Linux
  # builds mexFunction and mexVersion, through the version script.
  if(WIN32)
    set(sources ${gateway})
    set(suffix .mexw${WINNOW_WINDOWS_BITS})
  else()
    set(sources ${gateway} ${WINNOW_MEX_VERSION_SOURCE})
    set(suffix .mexa64)
  endif()
  # Our own host.
  add_library(${NAME} MODULE ${sources})
  set_target_properties(${NAME} PROPERTIES PREFIX "" SUFFIX ${suffix} OUTPUT_NAME ${NAME}
    LIBRARY_OUTPUT_DIRECTORY ${WINNOW_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${NAME} PRIVATE winnowhost winnow_gateway_headers ${libs})
  _winnow_module_build(${NAME} ${NAME} own "${defines}" "${ARG_TESTONLY}")
  if(NOT WIN32)
    target_link_options(${NAME} PRIVATE -Wl,--version-script=${WINNOW_VERSION_SCRIPT})
  endif()
  set_property(GLOBAL APPEND PROPERTY WINNOW_MODULE_FILES ${WINNOW_MODULE_DIR}/${NAME}${suffix})
  if(NOT ARG_TESTONLY)
    set_property(GLOBAL APPEND PROPERTY WINNOW_USER_MODULES ${NAME})
  endif()
  # Windows, against the real host's headers and libraries (see
  # WINNOW_REAL_HOST_INCLUDE): build/realhost/NAME.mexw64.
  if(WIN32 AND WINNOW_REAL_HOST_INCLUDE AND NOT ARG_TESTONLY)
    add_library(${NAME}_realhost MODULE ${sources})
    set_target_properties(${NAME}_realhost PROPERTIES PREFIX "" SUFFIX ${suffix} OUTPUT_NAME ${NAME}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/realhost
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${NAME}_realhost SYSTEM BEFORE PRIVATE ${WINNOW_REAL_HOST_INCLUDE})
    _winnow_module_build(${NAME}_realhost ${NAME} realhost "${defines}" "${ARG_TESTONLY}")
    target_link_libraries(${NAME}_realhost PRIVATE ${WINNOW_REAL_HOST_LIBS} winnow_gateway_headers ${libs})
    set_property(GLOBAL APPEND PROPERTY WINNOW_MODULE_FILES ${CMAKE_BINARY_DIR}/realhost/${NAME}${suffix})
  endif()
  # Octave.
  if(WINNOW_OCTAVE)
    add_library(${NAME}_octave MODULE ${sources})
    set_target_properties(${NAME}_octave PROPERTIES PREFIX "" SUFFIX ".mex" OUTPUT_NAME ${NAME}
      LIBRARY_OUTPUT_DIRECTORY ${octave_dir}
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${NAME}_octave SYSTEM PRIVATE ${OCTAVE_INCLUDE_DIR})
    _winnow_module_build(${NAME}_octave ${NAME} octave "${defines}" "${ARG_TESTONLY}")
    target_link_directories(${NAME}_octave PRIVATE ${OCTAVE_LIB_DIR})
    target_link_libraries(${NAME}_octave PRIVATE winnow_gateway_headers octinterp octave ${libs})
    target_link_options(${NAME}_octave PRIVATE -Wl,-Bsymbolic -Wl,--version-script=${WINNOW_VERSION_SCRIPT})
    set_property(GLOBAL APPEND PROPERTY WINNOW_MODULE_FILES ${octave_dir}/${NAME}.mex)
    if(help)
      # The help text beside the module, copied again whenever it changes.
      add_custom_command(OUTPUT ${octave_dir}/${NAME}.m
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${help} ${octave_dir}/${NAME}.m
        DEPENDS ${help} VERBATIM)
      add_custom_target(${NAME}_help ALL DEPENDS ${octave_dir}/${NAME}.m)
      if(NOT ARG_TESTONLY)
        set_property(GLOBAL APPEND PROPERTY WINNOW_HELP_TARGETS ${NAME}_help)
        set_property(GLOBAL APPEND PROPERTY WINNOW_HELP_FILES ${help})
      endif()
    endif()
  endif()
endfunction()

function(winnow_add_octave_function)
  cmake_parse_arguments(ARG "" "FILE" "" ${ARGN})
  if(NOT WINNOW_OCTAVE)
    return()
  endif()
  get_filename_component(name ${ARG_FILE} NAME_WE)
  get_filename_component(file ${ARG_FILE} ABSOLUTE)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${file})
  file(STRINGS ${PROJECT_SOURCE_DIR}/tools/package/functions.txt shipped REGEX "^[^#]")
  if(NOT relative IN_LIST shipped)
    message(FATAL_ERROR "${relative} is not listed in tools/package/functions.txt: the package would miss it")
  endif()
  add_custom_command(OUTPUT ${WINNOW_OCTAVE_DIR}/${name}.m
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${WINNOW_OCTAVE_DIR}/${name}.m
    DEPENDS ${file} VERBATIM)
  add_custom_target(${name}_function ALL DEPENDS ${WINNOW_OCTAVE_DIR}/${name}.m)
  winnow_add_octave_test(${name} FILE ${WINNOW_OCTAVE_DIR}/${name}.m)
endfunction()

# The one place every build of a module (TARGET: our host, Octave, the real
# Windows host; HOST own, octave or realhost) gets its compile definitions:
# the host's own define, the module's name, which its error identifiers
# carry (winnow:NAME:...) so that modules built from the same sources stay
# apart, and the DEFINES of its row. Each build of a registry module is
# recorded for the file of build definitions (Registry.cmake).
function(_winnow_module_build TARGET NAME HOST DEFINES TESTONLY)
  set(host_define "")
  if(HOST STREQUAL "octave")
    set(host_define WINNOW_OCTAVE_HOST=1)
  elseif(HOST STREQUAL "realhost")
    set(host_define WINNOW_MATLAB_HOST=1)
  endif()
  target_compile_definitions(${TARGET} PRIVATE ${host_define} WINNOW_MODULE_NAME=${NAME} ${DEFINES})
  if(NOT TESTONLY)
    set_property(GLOBAL APPEND PROPERTY WINNOW_MODULE_BUILDS ${TARGET}:${NAME}:${HOST})
  endif()
endfunction()

# A module core: library NAME of the registry (modules.txt: its sources,
# include folder, the libraries it uses and its definitions), a static
# library of plain C++ (no host headers) built with hidden visibility so
# that nothing of it is exported from the modules that link it, or a header
# library where its row names no sources. Its include folder is on its
# users' include path. LIBS adds what the CMake build links beyond the
# registry's libraries (imported targets, system libraries). A library of
# the tests alone is TESTONLY, with its SOURCES (and INCLUDE folder, by
# default the current one) given here.
#
#   winnow_add_core(NAME [LIBS <libs>])
#   winnow_add_core(NAME TESTONLY SOURCES <sources> [LIBS <libs>] [INCLUDE <folder>])
function(winnow_add_core NAME)
  cmake_parse_arguments(ARG "TESTONLY" "INCLUDE" "SOURCES;LIBS" ${ARGN})
  if(ARG_TESTONLY)
    set(sources ${ARG_SOURCES})
    set(include ${ARG_INCLUDE})
    if(NOT include)
      set(include ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(uses "")
    set(defines "")
  else()
    if(ARG_SOURCES OR ARG_INCLUDE)
      message(FATAL_ERROR "winnow_add_core(${NAME}): the library's sources and include folder are its row "
                          "in modules.txt; call winnow_add_core(${NAME} [LIBS ...])")
    endif()
    if(NOT NAME IN_LIST WINNOW_REGISTRY_LIBRARIES)
      message(FATAL_ERROR "winnow_add_core(${NAME}): modules.txt has no library row for ${NAME} in the "
                          "${WINNOW_BUILD_KIND} build")
    endif()
    _winnow_registry_folder(library ${NAME} ${WINNOW_LIBRARY_${NAME}_FOLDER})
    set(sources ${WINNOW_LIBRARY_${NAME}_SOURCES})
    set(include ${WINNOW_LIBRARY_${NAME}_INCLUDE})
    set(uses ${WINNOW_LIBRARY_${NAME}_USES})
    set(defines ${WINNOW_LIBRARY_${NAME}_DEFINES})
    set_property(GLOBAL APPEND PROPERTY WINNOW_CORE_TARGETS ${NAME})
  endif()
  if(sources)
    add_library(${NAME} STATIC ${sources})
    set_target_properties(${NAME} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${NAME} PUBLIC ${include})
    target_link_libraries(${NAME} PUBLIC winnow_core_headers ${uses} ${ARG_LIBS})
    if(defines)
      target_compile_definitions(${NAME} PRIVATE ${defines})
    endif()
  else()
    add_library(${NAME} INTERFACE)
    if(include)
      target_include_directories(${NAME} INTERFACE ${include})
    endif()
    target_link_libraries(${NAME} INTERFACE ${uses} ${ARG_LIBS})
  endif()
endfunction()

# Which Windows builds a module is delivered for, as the first line of its
# CMakeLists.txt: winnow_windows_targets(64 32). In a Windows build for
# another word size the rest of the file (module, tests) is left out; the
# Linux builds take every module. The word sizes must be those of the
# folder's rows in modules.txt (column BUILDS), so that the folder's tests
# and its modules are left out together.
macro(winnow_windows_targets)
  set(winnow_delivered_bits ${ARGN})
  file(RELATIVE_PATH winnow_folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${winnow_folder}" winnow_folder_key)
  if(DEFINED WINNOW_REGISTRY_BUILDS_${winnow_folder_key})
    set(winnow_registry_bits "")
    foreach(winnow_bits 64 32)
      if(win${winnow_bits} IN_LIST WINNOW_REGISTRY_BUILDS_${winnow_folder_key})
        list(APPEND winnow_registry_bits ${winnow_bits})
      endif()
    endforeach()
    set(winnow_given_bits ${winnow_delivered_bits})
    list(SORT winnow_given_bits)
    list(SORT winnow_registry_bits)
    if(NOT "${winnow_given_bits}" STREQUAL "${winnow_registry_bits}")
      string(REPLACE ";" " " winnow_given_bits "${winnow_delivered_bits}")
      string(REPLACE ";" " " winnow_registry_bits "${winnow_registry_bits}")
      message(FATAL_ERROR "${winnow_folder}: winnow_windows_targets(${winnow_given_bits}), but its rows in "
                          "modules.txt are delivered for Windows ${winnow_registry_bits}")
    endif()
  endif()
  if(WIN32 AND NOT "${WINNOW_WINDOWS_BITS}" IN_LIST winnow_delivered_bits)
    message(STATUS "Not delivered for ${WINNOW_WINDOWS_BITS}-bit Windows: ${CMAKE_CURRENT_SOURCE_DIR}")
    return()
  endif()
endmacro()

function(winnow_add_gtest NAME)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS} winnow_testmain GTest::gtest GTest::gmock)
  target_compile_definitions(${NAME} PRIVATE WINNOW_MODULE_DIR="${WINNOW_MODULE_DIR}")
  # Under Wine the listing of a program's tests may be the first Wine
  # program of a run, which waits for Wine's start: more than the default 5 s.
  gtest_discover_tests(${NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "${ARG_PREFIX}"
    PROPERTIES ENVIRONMENT "WINNOW_MODULE_DIR=${WINNOW_MODULE_DIR}")
endfunction()

function(winnow_add_octave_test NAME)
  cmake_parse_arguments(ARG "" "FILE" "PATHS" ${ARGN})
  if(NOT WINNOW_OCTAVE)
    return()
  endif()
  add_test(NAME octave.${NAME}
    COMMAND ${OCTAVE_CLI} -H -q --norc --no-gui --no-window-system
            ${PROJECT_SOURCE_DIR}/tools/run_octave_test.m ${WINNOW_OCTAVE_DIR} ${WINNOW_OCTAVE_TEST_DIR}
            ${PROJECT_SOURCE_DIR}/host/tests/octave ${ARG_PATHS}
            ${ARG_FILE})
  set_tests_properties(octave.${NAME} PROPERTIES TIMEOUT 900)
endfunction()

include(Registry)
