# SPDX-License-Identifier: BSD-3-Clause
# Helpers shared by every module's CMakeLists.txt.
#
#   winnow_add_module(NAME SOURCES <gateway sources> [LIBS <libs>] [HELP <file.m>] [TESTONLY])
#
# builds the gateway sources twice:
#   - against our own host layer: target NAME, file build/modules/NAME.mexa64,
#     loaded by the C++ tests through winnow::testhost::Module;
#   - against Octave's MEX interface (when WINNOW_OCTAVE): target NAME_octave,
#     file build/octave/NAME.mex, with the help file copied beside it as NAME.m.
# Put the algorithm in a core library (winnow_add_core, below) and pass it in LIBS.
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
    set(sources ${ARG_SOURCES})
    set(suffix .mexw${WINNOW_WINDOWS_BITS})
  else()
    set(sources ${ARG_SOURCES} ${WINNOW_MEX_VERSION_SOURCE})
    set(suffix .mexa64)
  endif()
  # Our own host.
  add_library(${NAME} MODULE ${sources})
  set_target_properties(${NAME} PROPERTIES PREFIX "" SUFFIX ${suffix} OUTPUT_NAME ${NAME}
    LIBRARY_OUTPUT_DIRECTORY ${WINNOW_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${NAME} PRIVATE winnowhost winnow_gateway_headers ${ARG_LIBS})
  # Every build of the module names it, for its error identifiers
  # (winnow:NAME:...): modules built from the same sources stay apart.
  target_compile_definitions(${NAME} PRIVATE WINNOW_MODULE_NAME=${NAME})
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
    target_compile_definitions(${NAME}_realhost PRIVATE WINNOW_MATLAB_HOST=1 WINNOW_MODULE_NAME=${NAME})
    target_link_libraries(${NAME}_realhost PRIVATE ${WINNOW_REAL_HOST_LIBS} winnow_gateway_headers ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY WINNOW_MODULE_FILES ${CMAKE_BINARY_DIR}/realhost/${NAME}${suffix})
  endif()
  # Octave.
  if(WINNOW_OCTAVE)
    add_library(${NAME}_octave MODULE ${sources})
    set_target_properties(${NAME}_octave PROPERTIES PREFIX "" SUFFIX ".mex" OUTPUT_NAME ${NAME}
      LIBRARY_OUTPUT_DIRECTORY ${octave_dir}
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${NAME}_octave SYSTEM PRIVATE ${OCTAVE_INCLUDE_DIR})
    target_compile_definitions(${NAME}_octave PRIVATE WINNOW_OCTAVE_HOST=1 WINNOW_MODULE_NAME=${NAME})
    target_link_directories(${NAME}_octave PRIVATE ${OCTAVE_LIB_DIR})
    target_link_libraries(${NAME}_octave PRIVATE winnow_gateway_headers octinterp octave ${ARG_LIBS})
    target_link_options(${NAME}_octave PRIVATE -Wl,-Bsymbolic -Wl,--version-script=${WINNOW_VERSION_SCRIPT})
    set_property(GLOBAL APPEND PROPERTY WINNOW_MODULE_FILES ${octave_dir}/${NAME}.mex)
    if(ARG_HELP)
      # The help text beside the module, copied again whenever it changes.
      add_custom_command(OUTPUT ${octave_dir}/${NAME}.m
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARG_HELP} ${octave_dir}/${NAME}.m
        DEPENDS ${ARG_HELP} VERBATIM)
      add_custom_target(${NAME}_help ALL DEPENDS ${octave_dir}/${NAME}.m)
      if(NOT ARG_TESTONLY)
        set_property(GLOBAL APPEND PROPERTY WINNOW_HELP_TARGETS ${NAME}_help)
        set_property(GLOBAL APPEND PROPERTY WINNOW_HELP_FILES ${ARG_HELP})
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

# Compile definitions for every build of module NAME (our host, Octave,
# the real Windows host), set on the module itself, where the build
# script's module table (compared with this build) reads them.
#
#   winnow_module_definitions(NAME <definitions>)
function(winnow_module_definitions NAME)
  foreach(build ${NAME} ${NAME}_octave ${NAME}_realhost)
    if(TARGET ${build})
      target_compile_definitions(${build} PRIVATE ${ARGN})
    endif()
  endforeach()
endfunction()

# A module core: a static library of plain C++ (no host headers), built with
# hidden visibility so that nothing of it is exported from the modules that
# link it. Its folder (or the include root INCLUDE, for a library whose
# headers are included as "winnow/<name>/...") is on its users' include path.
#
#   winnow_add_core(NAME SOURCES <sources> [LIBS <libs>] [INCLUDE <folder>])
function(winnow_add_core NAME)
  cmake_parse_arguments(ARG "" "INCLUDE" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_INCLUDE)
    set(ARG_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_library(${NAME} STATIC ${ARG_SOURCES})
  set_target_properties(${NAME} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${NAME} PUBLIC ${ARG_INCLUDE})
  target_link_libraries(${NAME} PUBLIC winnow_core_headers ${ARG_LIBS})
endfunction()

# Which Windows builds a module is delivered for, as the first line of its
# CMakeLists.txt: winnow_windows_targets(64 32). In a Windows build for
# another word size the rest of the file (module, tests) is left out; the
# Linux builds take every module.
macro(winnow_windows_targets)
  set(winnow_delivered_bits ${ARGN})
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

# Writes FILE with one line per module users get, "NAME|SOURCES|INCLUDES|DEFINES":
# the sources (the gateway's and those of every core it links, however
# deep) and the include folders of the project they need, relative to the
# project root and sorted, lists separated by ';'.
# The tests compare it with what winnow_build.m compiles, so that the build
# script of the other host never misses a module or a source.
function(winnow_write_module_manifest FILE)
  get_property(modules GLOBAL PROPERTY WINNOW_USER_MODULES)
  set(text "")
  foreach(mod ${modules})
    set(sources "")
    set(includes "")
    set(pending ${mod})
    set(seen "")
    while(pending)
      list(POP_FRONT pending t)
      if(NOT TARGET ${t} OR t IN_LIST seen OR t STREQUAL "winnowhost")
        continue()
      endif()
      list(APPEND seen ${t})
      get_target_property(type ${t} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(dir ${t} SOURCE_DIR)
        get_target_property(srcs ${t} SOURCES)
        foreach(src ${srcs})
          get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
          file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
          list(APPEND sources ${rel})
        endforeach()
        get_target_property(links ${t} LINK_LIBRARIES)
        if(links)
          list(APPEND pending ${links})
        endif()
      endif()
      foreach(prop INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
        if(type STREQUAL "INTERFACE_LIBRARY" AND prop STREQUAL "INCLUDE_DIRECTORIES")
          continue()
        endif()
        get_target_property(incs ${t} ${prop})
        foreach(inc ${incs})
          string(FIND "${inc}" "${PROJECT_SOURCE_DIR}/" at)
          if(at EQUAL 0 AND NOT inc STREQUAL WINNOW_HOST_INTERFACE_DIR)
            file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${inc})
            list(APPEND includes ${rel})
          endif()
        endforeach()
      endforeach()
      get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
      if(ilinks)
        list(APPEND pending ${ilinks})
      endif()
    endwhile()
    list(REMOVE_DUPLICATES sources)
    list(SORT sources)
    list(REMOVE_DUPLICATES includes)
    list(SORT includes)
    get_target_property(defs ${mod} COMPILE_DEFINITIONS)
    if(NOT defs)
      set(defs "")
    endif()
    list(SORT defs)
    string(APPEND text "${mod}|${sources}|${includes}|${defs}\n")
  endforeach()
  file(WRITE ${FILE} "${text}")
endfunction()
