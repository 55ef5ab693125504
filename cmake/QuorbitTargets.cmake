# Helpers that give every Quorbit target the same flags and test layout.
#
# Modules keep their tests beside them in <module>/tests/*.cpp; quorbit_add_tests turns
# one such folder into one GoogleTest executable registered with ctest.

function(quorbit_target_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
    -Wnon-virtual-dtor -Wimplicit-fallthrough)
  if(QUORBIT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

if(QUORBIT_SANITIZE)
  # No vptr check: WebKitGTK's JavaScriptCore, built without run-time type information,
  # releases its shared pointers through the standard library's out-of-line helper that
  # our program exports, so an instrumented copy checks JavaScriptCore's objects and
  # reports every one as "invalid vptr", ending the program (the desktop program tests).
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()
if(QUORBIT_SANITIZE_THREAD)
  if(QUORBIT_SANITIZE)
    message(FATAL_ERROR "QUORBIT_SANITIZE_THREAD and QUORBIT_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=thread)
endif()

# Files a unity batch holds, for every target compiled in batches.
set(QUORBIT_UNITY_BATCH 32)

# quorbit_add_library(NAME DIR [LIBS ...]): a static library of every .cpp below DIR,
# leaving out tests/ folders.
function(quorbit_add_library name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(tests|wasm)/")
  add_library(${name} STATIC ${sources})
  quorbit_target_flags(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  # Most of a file's compile time goes to parsing the standard library and JSON headers,
  # not to its own code: compiling the files together in batches parses them once a
  # batch. Sixteen files a batch cost a whole build about a tenth less processor time
  # than eight, and 32 a further 7 %; the largest batch compiles in about a minute and
  # a half. scripts/tidy.py analyses a batch as one unit too.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORBIT_UNITY_BATCH})
endfunction()

# Unity batches for a target some of whose files cannot share a batch with the others
# but can share one among themselves. Both take runs of `GROUP name file...` (files
# relative to the current source folder); a group's files compile as one batch, in the
# order given.
function(_quorbit_unity_groups out_files out_names)
  set(files)
  set(names)
  set(name "")
  set(want_name OFF)
  foreach(item IN LISTS ARGN)
    if(item STREQUAL "GROUP")
      set(want_name ON)
    elseif(want_name)
      set(name ${item})
      set(want_name OFF)
    else()
      get_filename_component(path ${item} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND files ${path})
      list(APPEND names ${name})
    endif()
  endforeach()
  set(${out_files} ${files} PARENT_SCOPE)
  set(${out_names} ${names} PARENT_SCOPE)
endfunction()

# quorbit_unity_order(SOURCES_VAR GROUP name file... ...): puts the grouped files first in
# the list, in their groups' order, since a batch includes its files in the order of the
# target's sources. Call it on the list the target is made from.
function(quorbit_unity_order var)
  _quorbit_unity_groups(files names ${ARGN})
  set(sources ${${var}})
  list(REMOVE_ITEM sources ${files})
  set(${var} ${files} ${sources} PARENT_SCOPE)
endfunction()

# quorbit_unity_batches(TARGET SIZE GROUP name file... ...): the groups' batches, and the
# target's other files in batches of SIZE in their order, as UNITY_BUILD_BATCH_SIZE makes
# them. Files left out of unity builds, or given flags or definitions of their own, still
# compile alone. Call it once every source property of the target is set.
function(quorbit_unity_batches target size)
  _quorbit_unity_groups(files names ${ARGN})
  foreach(file name IN ZIP_LISTS files names)
    set_source_files_properties(${file} PROPERTIES UNITY_GROUP ${name})
  endforeach()
  get_target_property(sources ${target} SOURCES)
  set(count 0)
  set(batch 0)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_source_file_property(alone ${source} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    if(path IN_LIST files OR alone OR definitions OR options)
      continue()
    endif()
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP batch_${batch})
    math(EXPR count "${count} + 1")
    if(count EQUAL size)
      set(count 0)
      math(EXPR batch "${batch} + 1")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# quorbit_test_labels(PROGRAM LABEL... [TIMEOUT SECONDS]): extra ctest labels for one test
# program, called before the program is added. "slow" marks tests that start real
# servers or wait on the clock; "x11" those that start an X server. Both start first
# (a high cost), so they run beside the quick ones instead of after them.
function(quorbit_test_labels program)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  set_property(GLOBAL PROPERTY QUORBIT_TEST_LABELS_${program} ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_TIMEOUT)
    set_property(GLOBAL PROPERTY QUORBIT_TEST_TIMEOUT_${program} ${ARG_TIMEOUT})
  endif()
endfunction()

# quorbit_add_tests(NAME DIR... [LABEL L] LIBS ...): the *.cpp of the DIRs become the test
# program NAME; its tests carry the ctest label L (the top folder: core, library,
# clipboard, desktop), any labels given by quorbit_test_labels, and a timeout (120 s,
# 600 s for slow ones). Its sources are compiled together in batches (a unity build), so
# file-local names must not clash between the test files of one program; the desktop
# programs, whose test files are young and change daily, are compiled file by file
# unless QUORBIT_UNITY_DESKTOP_TESTS asks for batches (a whole build from nothing, as CI
# makes, where batches halve the desktop tests' compile time).
function(quorbit_add_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  if(NOT sources)
    return()
  endif()
  get_property(extra GLOBAL PROPERTY QUORBIT_TEST_LABELS_${name})
  # Desktop tests see a desktop of their own, not the machine's (tests/support/private_desktop.h).
  if(ARG_LABEL STREQUAL "desktop" OR "x11" IN_LIST extra)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/support/private_desktop.cpp)
  endif()
  add_executable(${name} ${sources})
  quorbit_target_flags(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QUORBIT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The tests' own code is checks and set-up; what they test is the libraries, built
  # optimised as they ship. Unoptimised, a test batch compiles in a sixth less processor
  # time than at -O1 (a batch of the desktop tests: 45 s against 54 s) and about a third
  # less than at -O3; the tests wait on processes, files and displays, not on their own
  # code. A precompiled header of GoogleTest, JSON, fmt and the standard library saved a
  # batch nothing measurable (53.1 s against 53.6 s): a batch parses them once already.
  # (The sanitizer build is -O0 throughout.)
  if(NOT QUORBIT_SANITIZE)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O0>)
  endif()
  # Test files of one program share little but their (heavy) headers: compiling them
  # together in batches parses GoogleTest and JSON once a batch instead of once a file.
  if(QUORBIT_UNITY_DESKTOP_TESTS OR NOT ARG_LABEL STREQUAL "desktop")
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORBIT_UNITY_BATCH})
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL other)
  endif()
  get_property(timeout GLOBAL PROPERTY QUORBIT_TEST_TIMEOUT_${name})
  set(cost 1)
  if(extra)
    set(cost 1000)
    if(NOT timeout)
      set(timeout 600)
    endif()
  elseif(NOT timeout)
    set(timeout 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS PROPERTIES ENVIRONMENT "QUORBIT_DEPS=${QUORBIT_DEPS}")
  # Labels, timeout and cost are set by a script of our own that ctest reads after the
  # discovered list: the discovery script passes properties on without their list
  # separators, so it cannot give a test two labels.
  set(labels ${ARG_LABEL} ${extra})
  # A test of the whole program under X11 runs an X server, a window manager, the program
  # and its web pages: it counts as two of ctest's parallel slots, so that a two-core
  # machine runs at most two of them at once and their pages draw in time.
  set(processors 1)
  if("x11" IN_LIST extra)
    set(processors 2)
  endif()
  set(properties "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE ${properties} "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS \"${labels}\" TIMEOUT ${timeout} COST ${cost} PROCESSORS ${processors})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
  set_property(GLOBAL APPEND PROPERTY QUORBIT_TEST_PROGRAMS_${ARG_LABEL} ${name})
endfunction()

# quorbit_add_module_tests(PREFIX ROOT [ALONE MODULE...] [EXTRA DIR...] LIBS ...): the tests
# of every ROOT/<module>/tests, of ROOT/tests and of the EXTRA folders as one program,
# PREFIX_tests. Most of a small test program's compile is fixed: each batch instantiates
# the JSON, fmt and GoogleTest templates its headers use (6 to 8 s), and a module's
# tests are often a file or two, so one program for all of them compiles in about a
# third of the time of one a module. A module that has labels of its own
# (quorbit_test_labels on PREFIX_<module>_tests), or is named in ALONE, keeps its own
# program PREFIX_<module>_tests: its tests need other labels, or a test suite of its has
# the name of another module's with another fixture, which one program cannot hold.
function(quorbit_add_module_tests prefix root)
  cmake_parse_arguments(ARG "" "" "ALONE;EXTRA;LIBS" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${root}/*/tests ${root}/tests)
  set(together)
  foreach(dir IN LISTS dirs)
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    get_filename_component(parent ${dir} DIRECTORY)
    file(RELATIVE_PATH rel ${root} ${parent})
    string(REPLACE "/" "_" module "${rel}")
    get_property(labels GLOBAL PROPERTY QUORBIT_TEST_LABELS_${prefix}_${module}_tests)
    if(NOT rel STREQUAL "" AND (labels OR rel IN_LIST ARG_ALONE))
      quorbit_add_tests(${prefix}_${module}_tests ${dir} LABEL ${prefix} LIBS ${ARG_LIBS})
    else()
      list(APPEND together ${dir})
    endif()
  endforeach()
  foreach(dir IN LISTS ARG_EXTRA)
    get_filename_component(path ${dir} ABSOLUTE BASE_DIR ${root})
    list(APPEND together ${path})
  endforeach()
  if(together)
    quorbit_add_tests(${prefix}_tests ${together} LABEL ${prefix} LIBS ${ARG_LIBS})
  endif()
endfunction()
