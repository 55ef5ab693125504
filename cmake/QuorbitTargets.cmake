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
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# quorbit_add_library(NAME DIR [LIBS ...]): a static library of every .cpp below DIR,
# leaving out tests/ folders.
function(quorbit_add_library name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  add_library(${name} STATIC ${sources})
  quorbit_target_flags(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# quorbit_add_tests(NAME DIR [LABEL L] LIBS ...): DIR/*.cpp become the test program NAME;
# its tests carry the ctest label L (the top folder: core, library, clipboard, desktop).
function(quorbit_add_tests name dir)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  quorbit_target_flags(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QUORBIT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT ARG_LABEL)
    set(ARG_LABEL other)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QUORBIT_DEPS=${QUORBIT_DEPS}" LABELS ${ARG_LABEL})
  set_property(GLOBAL APPEND PROPERTY QUORBIT_TEST_PROGRAMS_${ARG_LABEL} ${name})
endfunction()

# quorbit_add_module_tests(PREFIX ROOT LIBS ...): one test program per ROOT/<module>/tests.
function(quorbit_add_module_tests prefix root)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${root}/*/tests ${root}/tests)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir})
      get_filename_component(parent ${dir} DIRECTORY)
      file(RELATIVE_PATH rel ${root} ${parent})
      if(rel STREQUAL "")
        set(tname ${prefix}_tests)
      else()
        string(REPLACE "/" "_" rel ${rel})
        set(tname ${prefix}_${rel}_tests)
      endif()
      quorbit_add_tests(${tname} ${dir} LABEL ${prefix} LIBS ${ARG_LIBS})
    endif()
  endforeach()
endfunction()
