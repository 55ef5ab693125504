# Read by set-up's build of llama-server (CMAKE_PROJECT_INCLUDE, after each project()
# call of its source). The server's sources compile in batches (a unity build): about
# 150 small model files each parse the same large headers, so batches take a third of
# the processor time of a file-by-file build, most of set-up's time on a new machine.
# The files listed here define file-local names that clash with a neighbour's, or
# refuse to be compiled beside the internal headers, so each compiles alone.
if(NOT _quorbit_llama_unity AND EXISTS "${CMAKE_SOURCE_DIR}/src/models")
  set(_quorbit_llama_unity ON)
  function(_quorbit_llama_alone)
    set(alone src:src/models/gemma4.cpp common:common/json.cpp common:common/chat.cpp
      tools/mtmd:tools/mtmd/mtmd-helper.cpp tools/mtmd:tools/mtmd/mtmd-helper-gen.cpp)
    foreach(pair IN LISTS alone)
      string(REPLACE ":" ";" parts "${pair}")
      list(GET parts 0 dir)
      list(GET parts 1 file)
      set_source_files_properties("${CMAKE_SOURCE_DIR}/${file}"
        DIRECTORY "${CMAKE_SOURCE_DIR}/${dir}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endfunction()
  # Run once every folder of the source has made its targets.
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _quorbit_llama_alone)
endif()
