# The desktop program's targets, one a floor of desktop/ (the floors scripts/layers.py
# checks): a static library each for the shell, vips, records, the platform interfaces,
# the platform backends, the services, the features and app/. Their files are found by
# folder, so a file that moves between folders lands in its new folder's target with no
# edit here. Used by desktop/CMakeLists.txt only: the source file settings made there
# (files compiled alone, definitions of their own) reach these targets because they
# share its folder.

# _quorbit_desktop_sources(OUT DIR... EXCLUDE DIR...): every .cpp below the DIRs (relative
# to the current source folder), leaving out tests/ folders and the EXCLUDE folders.
function(_quorbit_desktop_sources out)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(dir IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# _quorbit_desktop_batches(TARGET GROUP name file... ...): the target's files in unity
# batches, the groups' files first, in their groups (quorbit_unity_order and
# quorbit_unity_batches). Group files that are not the target's own are dropped.
function(_quorbit_desktop_batches target)
  get_target_property(sources ${target} SOURCES)
  _quorbit_unity_groups(files names ${ARGN})
  set(groups)
  foreach(file name IN ZIP_LISTS files names)
    if(file IN_LIST sources)
      list(APPEND groups GROUP ${name} ${file})
    endif()
  endforeach()
  quorbit_unity_order(sources ${groups})
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
  quorbit_unity_batches(${target} ${QUORBIT_UNITY_BATCH} ${groups})
endfunction()

# quorbit_desktop_library(NAME DIRS dir... [EXCLUDE dir...] [SOURCES file...] [LIBS lib...]
#   [UNITY GROUP name file... ...]): the static library NAME of every .cpp below the DIRs
# but the EXCLUDE folders, plus SOURCES (generated files), linking LIBS publicly, compiled
# in unity batches with the UNITY groups.
function(quorbit_desktop_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;SOURCES;LIBS;UNITY" ${ARGN})
  _quorbit_desktop_sources(sources ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  add_library(${name} STATIC ${sources} ${ARG_SOURCES})
  quorbit_target_flags(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  _quorbit_desktop_batches(${name} ${ARG_UNITY})
endfunction()

# quorbit_desktop_precompiled_headers(PCH_TARGET TARGET...): the TARGETs compile with the
# headers PCH_TARGET precompiles (the standard library's, JSON's, fmt's and the shell's,
# which every desktop file reads and which take most of its compile time), parsed once
# for the whole layer instead of once a batch. The targets must compile with
# PCH_TARGET's flags and definitions: GCC refuses a header made with others
# (-Winvalid-pch, an error under QUORBIT_WERROR).
function(quorbit_desktop_precompiled_headers pch_target)
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM ${pch_target})
  endforeach()
endfunction()
