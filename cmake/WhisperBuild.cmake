# Read by set-up's build of the speech engine and whisper-server (CMAKE_PROJECT_INCLUDE,
# after each project() call of its source: whisper.cpp's own, then ggml's).
#
# The server reads each posted recording through examples/common-whisper.cpp, which
# compiles a whole audio-decoding library (miniaudio, about 96,000 lines) into one file:
# at -O3 it was about a quarter of this build's processor time (70 of some 255 core-s).
# The program posts 16 kHz mono WAV, which the decoder only copies into floats, so that
# one file compiles at -O1 (12 core-s); the engine, the tensor library and the rest of
# the server keep the -O3 of a release build.
if(NOT _quorbit_whisper_decoders AND EXISTS "${CMAKE_SOURCE_DIR}/examples/common-whisper.cpp")
  set(_quorbit_whisper_decoders ON)
  function(_quorbit_whisper_decoders_at_o1)
    set_source_files_properties("${CMAKE_SOURCE_DIR}/examples/common-whisper.cpp"
      DIRECTORY "${CMAKE_SOURCE_DIR}/examples" PROPERTIES COMPILE_OPTIONS -O1)
  endfunction()
  # Run once every folder of the source has made its targets.
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _quorbit_whisper_decoders_at_o1)
endif()
