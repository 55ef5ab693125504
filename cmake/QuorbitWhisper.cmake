# The speech engine (whisper.cpp and its tensor library), built once per machine by
# scripts/setup from the pinned source tree: static, CPU only, position independent
# and without tuning for this machine. Both the normal and the sanitizer build link the
# same libraries, so neither compiles a third-party source.
if(NOT QUORBIT_WHISPER_BUILD OR NOT EXISTS "${QUORBIT_WHISPER_BUILD}/src/libwhisper.a")
  message(FATAL_ERROR "Run scripts/setup again: the speech engine's libraries are not built "
                      "(${QUORBIT_WHISPER_BUILD})")
endif()
set(_whisper_parts
  whisper src/libwhisper.a
  ggml ggml/src/libggml.a
  ggml-cpu ggml/src/libggml-cpu.a
  ggml-base ggml/src/libggml-base.a)
while(_whisper_parts)
  list(POP_FRONT _whisper_parts _name _file)
  add_library(quorbit_${_name} STATIC IMPORTED)
  set_target_properties(quorbit_${_name} PROPERTIES IMPORTED_LOCATION "${QUORBIT_WHISPER_BUILD}/${_file}")
endwhile()
# The engine's link order: whisper needs ggml, which needs its CPU back end and base.
add_library(quorbit_speech_engine INTERFACE)
target_link_libraries(quorbit_speech_engine INTERFACE quorbit_whisper quorbit_ggml quorbit_ggml-cpu
  quorbit_ggml-base Threads::Threads ${CMAKE_DL_LIBS} m)
