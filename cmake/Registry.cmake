# SPDX-License-Identifier: BSD-3-Clause
# Reads the module registry (modules.txt at the project root) for this
# build: WINNOW_BUILD_KIND is linux, win64 or win32; for every row of this
# build
#   WINNOW_LIBRARY_<NAME>_{FOLDER,SOURCES,INCLUDE,USES,DEFINES}
#   WINNOW_MODULE_<NAME>_{FOLDER,GATEWAY,LIBS,DEFINES,HELP,GOLDEN,FUZZ,PYTHON}
# (paths absolute), the name lists WINNOW_REGISTRY_LIBRARIES and
# WINNOW_REGISTRY_MODULES (this build) and WINNOW_REGISTRY_ALL_LIBRARIES and
# WINNOW_REGISTRY_ALL_MODULES (any build), and for each folder with rows
# WINNOW_REGISTRY_BUILDS_<FOLDER as a C identifier>, every build of its rows. winnow_add_core and
# winnow_add_module (Winnow.cmake) build from these.

if(WIN32)
  set(WINNOW_BUILD_KIND win${WINNOW_WINDOWS_BITS})
else()
  set(WINNOW_BUILD_KIND linux)
endif()
set(WINNOW_REGISTRY ${PROJECT_SOURCE_DIR}/modules.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WINNOW_REGISTRY})

# Column COLUMN of a row's fields as a CMake list ('-' is empty).
function(_winnow_registry_column OUT FIELDS COLUMN)
  list(GET FIELDS ${COLUMN} value)
  string(STRIP "${value}" value)
  if(value STREQUAL "-")
    set(value "")
  endif()
  string(REGEX REPLACE "[ \t]+" ";" value "${value}")
  set(${OUT} "${value}" PARENT_SCOPE)
endfunction()

# Paths of a row, relative to FOLDER, made absolute.
function(_winnow_registry_paths OUT FOLDER)
  set(paths "")
  foreach(p ${ARGN})
    get_filename_component(p ${PROJECT_SOURCE_DIR}/${FOLDER}/${p} ABSOLUTE)
    list(APPEND paths ${p})
  endforeach()
  set(${OUT} "${paths}" PARENT_SCOPE)
endfunction()

function(_winnow_read_registry)
  file(READ ${WINNOW_REGISTRY} text)
  # Only the Octave smoke calls hold these, and CMake reads no smoke call:
  # out of the way of CMake's lists.
  string(REPLACE ";" " " text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  set(folders "")
  foreach(kind_list LIBRARIES MODULES ALL_LIBRARIES ALL_MODULES)
    set(${kind_list} "")
  endforeach()
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields count)
    _winnow_registry_column(kind "${fields}" 0)
    _winnow_registry_column(name "${fields}" 1)
    _winnow_registry_column(folder "${fields}" 2)
    # library rows have 9 columns, their builds in the last; module rows
    # 12 or more (the smoke call may hold '|'), their builds in the eighth.
    if(kind STREQUAL "library")
      set(columns 9)
      set(builds_at 8)
      set(rows LIBRARIES)
    elseif(kind STREQUAL "module")
      set(columns 12)
      set(builds_at 7)
      set(rows MODULES)
    else()
      message(FATAL_ERROR "modules.txt:${number}: a row starts with 'library' or 'module', not '${kind}'")
    endif()
    if(count LESS columns OR (kind STREQUAL "library" AND count GREATER columns))
      message(FATAL_ERROR "modules.txt:${number}: a ${kind} row has ${count} columns, not ${columns}")
    endif()
    _winnow_registry_column(builds "${fields}" ${builds_at})
    list(APPEND ALL_${rows} ${name})
    # Every build any row of the folder is delivered for (winnow_windows_targets).
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND folders ${key})
    list(APPEND FOLDER_BUILDS_${key} ${builds})
    if(NOT WINNOW_BUILD_KIND IN_LIST builds)
      continue()
    endif()
    if(name IN_LIST ${rows})
      message(FATAL_ERROR "modules.txt:${number}: a second row of ${kind} ${name} for ${WINNOW_BUILD_KIND}")
    endif()
    list(APPEND ${rows} ${name})
    if(kind STREQUAL "library")
      _winnow_registry_column(sources "${fields}" 3)
      _winnow_registry_column(include "${fields}" 4)
      _winnow_registry_column(uses "${fields}" 5)
      _winnow_registry_column(defines "${fields}" 6)
      _winnow_registry_paths(sources ${folder} ${sources})
      _winnow_registry_paths(include ${folder} ${include})
      set(prefix WINNOW_LIBRARY_${name})
      set(${prefix}_FOLDER ${PROJECT_SOURCE_DIR}/${folder} PARENT_SCOPE)
      set(${prefix}_SOURCES "${sources}" PARENT_SCOPE)
      set(${prefix}_INCLUDE "${include}" PARENT_SCOPE)
      set(${prefix}_USES "${uses}" PARENT_SCOPE)
      set(${prefix}_DEFINES "${defines}" PARENT_SCOPE)
    else()
      _winnow_registry_column(gateway "${fields}" 3)
      _winnow_registry_column(libs "${fields}" 4)
      _winnow_registry_column(defines "${fields}" 5)
      _winnow_registry_column(help "${fields}" 6)
      _winnow_registry_column(golden "${fields}" 8)
      _winnow_registry_column(fuzz "${fields}" 9)
      _winnow_registry_column(python "${fields}" 10)
      _winnow_registry_paths(gateway ${folder} ${gateway})
      _winnow_registry_paths(help ${folder} ${help})
      set(prefix WINNOW_MODULE_${name})
      set(${prefix}_FOLDER ${PROJECT_SOURCE_DIR}/${folder} PARENT_SCOPE)
      set(${prefix}_GATEWAY "${gateway}" PARENT_SCOPE)
      set(${prefix}_LIBS "${libs}" PARENT_SCOPE)
      set(${prefix}_DEFINES "${defines}" PARENT_SCOPE)
      set(${prefix}_HELP "${help}" PARENT_SCOPE)
      set(${prefix}_GOLDEN "${golden}" PARENT_SCOPE)
      set(${prefix}_FUZZ "${fuzz}" PARENT_SCOPE)
      set(${prefix}_PYTHON "${python}" PARENT_SCOPE)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(key ${folders})
    list(REMOVE_DUPLICATES FOLDER_BUILDS_${key})
    set(WINNOW_REGISTRY_BUILDS_${key} "${FOLDER_BUILDS_${key}}" PARENT_SCOPE)
  endforeach()
  foreach(kind_list LIBRARIES MODULES ALL_LIBRARIES ALL_MODULES)
    list(REMOVE_DUPLICATES ${kind_list})
    set(WINNOW_REGISTRY_${kind_list} "${${kind_list}}" PARENT_SCOPE)
  endforeach()
endfunction()
_winnow_read_registry()

# Stops the configuration unless the row of NAME (KIND library or module)
# belongs to the folder being configured.
function(_winnow_registry_folder KIND NAME FOLDER)
  if(NOT CMAKE_CURRENT_SOURCE_DIR STREQUAL FOLDER)
    file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH there ${PROJECT_SOURCE_DIR} ${FOLDER})
    message(FATAL_ERROR "${KIND} ${NAME} is made in ${here}, but its row in modules.txt says ${there}")
  endif()
endfunction()

# The libraries that the Python package's functions are built on (column
# PYTHON of this build's modules).
function(winnow_python_libraries OUT)
  set(libs "")
  foreach(mod ${WINNOW_REGISTRY_MODULES})
    list(APPEND libs ${WINNOW_MODULE_${mod}_PYTHON})
  endforeach()
  list(REMOVE_DUPLICATES libs)
  set(${OUT} "${libs}" PARENT_SCOPE)
endfunction()

# Writes FILE, what every build of every module of the registry is made
# from, as this build made it (read at generate time from the targets
# themselves): a line "build KIND", then for each build of a module
#   module|NAME|TARGET|HOST|SOURCES|DEFINITIONS|LINKS|INCLUDES
# and for each library
#   library|NAME|TARGET|-|SOURCES|DEFINITIONS|LINKS|INCLUDES
# (lists separated by ';'). tools/registry/check_builds.py compares them.
function(winnow_write_build_definitions FILE)
  get_property(builds GLOBAL PROPERTY WINNOW_MODULE_BUILDS)
  get_property(cores GLOBAL PROPERTY WINNOW_CORE_TARGETS)
  set(text "build|${WINNOW_BUILD_KIND}\n")
  foreach(entry ${builds})
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 module)
    list(GET entry 2 host)
    string(APPEND text "module|${module}|${target}|${host}|$<TARGET_PROPERTY:${target},SOURCES>"
                       "|$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>|$<TARGET_PROPERTY:${target},LINK_LIBRARIES>"
                       "|$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>\n")
  endforeach()
  foreach(core ${cores})
    get_target_property(type ${core} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      string(APPEND text "library|${core}|${core}|-||"
                         "|$<TARGET_PROPERTY:${core},INTERFACE_LINK_LIBRARIES>"
                         "|$<TARGET_PROPERTY:${core},INTERFACE_INCLUDE_DIRECTORIES>\n")
    else()
      string(APPEND text "library|${core}|${core}|-|$<TARGET_PROPERTY:${core},SOURCES>"
                         "|$<TARGET_PROPERTY:${core},COMPILE_DEFINITIONS>|$<TARGET_PROPERTY:${core},LINK_LIBRARIES>"
                         "|$<TARGET_PROPERTY:${core},INTERFACE_INCLUDE_DIRECTORIES>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${FILE} CONTENT "${text}")
endfunction()
