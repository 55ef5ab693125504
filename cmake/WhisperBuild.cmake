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

# The server also takes its request path from its environment (WHISPER_ARG_REQUEST_PATH).
# The program puts every endpoint of the server below a path made for each run; given on
# the command line, that path can be read by every account of the machine in
# /proc/<pid>/cmdline, while a process's environment can be read by its own account only.
# The unpacked source stays as the package ships it: the server is built from a patched
# copy in the build folder, and a source whose text no longer matches stops the
# configuration instead of building a server without the change. The usage text names
# the variable, which is how the program tells this build from others.
if(NOT _quorbit_whisper_server AND EXISTS "${CMAKE_SOURCE_DIR}/examples/server/server.cpp")
  set(_quorbit_whisper_server ON)
  function(_quorbit_whisper_server_path_from_environment)
    set(source "${CMAKE_SOURCE_DIR}/examples/server/server.cpp")
    file(READ "${source}" text)
    # Read after the arguments, so a usage text printed for a bad argument never shows it.
    set(parsed "    }\n\n    return true;\n}\n\nstruct whisper_print_user_data {")
    set(usage "sparams.request_path.c_str());\n")
    foreach(anchor parsed usage)
      string(FIND "${text}" "${${anchor}}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "whisper-server's source has changed: the request-path patch does not apply")
      endif()
    endforeach()
    string(REPLACE "${parsed}"
      "    }\n\n    if (const char * env_request_path = std::getenv(\"WHISPER_ARG_REQUEST_PATH\")) {\n        sparams.request_path = env_request_path;\n    }\n\n    return true;\n}\n\nstruct whisper_print_user_data {"
      text "${text}")
    string(REPLACE "${usage}"
      "${usage}    fprintf(stderr, \"  environment WHISPER_ARG_REQUEST_PATH               request path for all requests, off the command line\\n\");\n"
      text "${text}")
    set(patched "${CMAKE_BINARY_DIR}/quorbit-patched/server.cpp")
    # Rewritten only when it changes, so a new configuration does not rebuild the server.
    file(WRITE "${patched}.new" "${text}")
    file(COPY_FILE "${patched}.new" "${patched}" ONLY_IF_DIFFERENT)
    file(REMOVE "${patched}.new")
    set_property(TARGET whisper-server PROPERTY SOURCES "${patched}")
    target_include_directories(whisper-server PRIVATE "${CMAKE_SOURCE_DIR}/examples/server")
  endfunction()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _quorbit_whisper_server_path_from_environment)
endif()
