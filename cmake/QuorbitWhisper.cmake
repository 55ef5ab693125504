# The speech engine (whisper.cpp and its tensor library) from the pinned source tree,
# built static, CPU only and without tuning for this machine, so the binary runs on any
# x86-64. Only the library is built: no tests, examples or server (whisper-server is
# built once per version by scripts/setup, outside the checkout).
set(BUILD_SHARED_LIBS OFF)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUORBIT_WHISPER_SRC} ${CMAKE_BINARY_DIR}/whisper EXCLUDE_FROM_ALL SYSTEM)
