# Helpers shared by every module's CMakeLists.txt.
#
#   winnow_add_module(NAME SOURCES <gateway sources> [LIBS <libs>] [HELP <file.m>] [TESTONLY])
#
# builds the gateway sources twice:
#   - against our own host layer: target NAME, file build/modules/NAME.mexa64,
#     loaded by the C++ tests through winnow::testhost::Module;
#   - against Octave's MEX interface (when WINNOW_OCTAVE): target NAME_octave,
#     file build/octave/NAME.mex, with the help file copied beside it as NAME.m.
# Put the algorithm in a separate core library (no host headers) and pass it in LIBS.
#
#   winnow_add_gtest(NAME SOURCES <sources> [LIBS <libs>])
#     a GoogleTest executable; its tests are registered with CTest.
#
#   winnow_add_octave_test(NAME FILE <file with %!test blocks> [PATHS <more directories for the path>])
#     runs Octave's test blocks of FILE with build/octave (and build/octave-tests,
#     where TESTONLY modules go) on the path.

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
  # Our own host.
  add_library(${NAME} MODULE ${ARG_SOURCES})
  set_target_properties(${NAME} PROPERTIES PREFIX "" SUFFIX ".mexa64" OUTPUT_NAME ${NAME}
    LIBRARY_OUTPUT_DIRECTORY ${WINNOW_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${NAME} PRIVATE winnowhost ${ARG_LIBS})
  target_link_options(${NAME} PRIVATE -Wl,--version-script=${WINNOW_VERSION_SCRIPT})
  # Octave.
  if(WINNOW_OCTAVE)
    add_library(${NAME}_octave MODULE ${ARG_SOURCES})
    set_target_properties(${NAME}_octave PROPERTIES PREFIX "" SUFFIX ".mex" OUTPUT_NAME ${NAME}
      LIBRARY_OUTPUT_DIRECTORY ${octave_dir}
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${NAME}_octave SYSTEM PRIVATE ${OCTAVE_INCLUDE_DIR})
    target_include_directories(${NAME}_octave PRIVATE ${PROJECT_SOURCE_DIR}/host/include)
    target_compile_definitions(${NAME}_octave PRIVATE WINNOW_OCTAVE_HOST=1)
    target_link_directories(${NAME}_octave PRIVATE ${OCTAVE_LIB_DIR})
    target_link_libraries(${NAME}_octave PRIVATE octinterp octave ${ARG_LIBS})
    target_link_options(${NAME}_octave PRIVATE -Wl,-Bsymbolic)
    if(ARG_HELP)
      add_custom_command(TARGET ${NAME}_octave POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARG_HELP} ${WINNOW_OCTAVE_DIR}/${NAME}.m)
    endif()
  endif()
endfunction()

function(winnow_add_gtest NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${NAME} PRIVATE WINNOW_MODULE_DIR="${WINNOW_MODULE_DIR}")
  gtest_discover_tests(${NAME} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "WINNOW_MODULE_DIR=${WINNOW_MODULE_DIR}")
endfunction()

function(winnow_add_octave_test NAME)
  cmake_parse_arguments(ARG "" "FILE" "PATHS" ${ARGN})
  if(NOT WINNOW_OCTAVE)
    return()
  endif()
  add_test(NAME octave.${NAME}
    COMMAND ${OCTAVE_CLI} -H -q --norc --no-gui --no-window-system
            ${PROJECT_SOURCE_DIR}/tools/run_octave_test.m ${WINNOW_OCTAVE_DIR} ${WINNOW_OCTAVE_TEST_DIR} ${ARG_PATHS}
            ${ARG_FILE})
  set_tests_properties(octave.${NAME} PROPERTIES TIMEOUT 900)
endfunction()
