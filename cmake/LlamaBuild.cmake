# Read by set-up's build of llama-server (CMAKE_PROJECT_INCLUDE, after each project()
# call of its source: llama.cpp's own, then ggml's).
#
# Optimisation: the tensor library (ggml), where a model's time goes, compiles at -O3;
# the server, its model loaders and the rest of llama.cpp at -O2, as Debian builds its
# packages. -O2 takes about a sixth less processor time for that code, set-up's largest
# compile on a new machine.
if(PROJECT_NAME STREQUAL "ggml")
  set(CMAKE_C_FLAGS_RELEASE "-O3 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELEASE "-O3 -DNDEBUG")
else()
  set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
endif()

# The server's sources compile in batches (a unity build): about 150 small model files
# each parse the same large headers, so batches take a third of the processor time of a
# file-by-file build. The model files of llama and mtmd, a few seconds each, share
# batches of 32; their other files, and the other targets', keep CMake's 8. The files
# listed here define file-local names that clash with a neighbour's, or refuse to be
# compiled beside the internal headers, so each compiles alone.
if(NOT _quorbit_llama_unity AND EXISTS "${CMAKE_SOURCE_DIR}/src/models")
  set(_quorbit_llama_unity ON)
  function(_quorbit_llama_alone)
    set(alone src:src/models/gemma4.cpp src:src/llama-kv-cache-dsv4.cpp
      common:common/json.cpp common:common/chat.cpp
      tools/mtmd:tools/mtmd/mtmd-helper.cpp tools/mtmd:tools/mtmd/mtmd-helper-gen.cpp)
    foreach(pair IN LISTS alone)
      string(REPLACE ":" ";" parts "${pair}")
      list(GET parts 0 dir)
      list(GET parts 1 file)
      set_source_files_properties("${CMAKE_SOURCE_DIR}/${file}"
        DIRECTORY "${CMAKE_SOURCE_DIR}/${dir}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
    foreach(target IN ITEMS llama mtmd)
      _quorbit_llama_batches(${target})
    endforeach()
  endfunction()
  # The target's model files in batches of 32, its other files in batches of 8, in the
  # order of its sources; the files compiled alone stay alone.
  function(_quorbit_llama_batches target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(models 0)
    set(others 0)
    foreach(source IN LISTS sources)
      # Relative names are relative to the target's folder, not this one.
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${dir})
      get_source_file_property(alone ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      if(NOT source MATCHES "\\.cpp$" OR alone)
        continue()
      endif()
      if(source MATCHES "(^|/)models/")
        math(EXPR batch "${models} / 32")
        set(group models_${batch})
        math(EXPR models "${models} + 1")
      else()
        math(EXPR batch "${others} / 8")
        set(group others_${batch})
        math(EXPR others "${others} + 1")
      endif()
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  endfunction()
  # Run once every folder of the source has made its targets.
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _quorbit_llama_alone)
endif()
