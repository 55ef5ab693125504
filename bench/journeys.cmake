# The goals side by side: a plain program that runs the benchmarks measuring them.
add_executable(journeys ${CMAKE_CURRENT_SOURCE_DIR}/journeys.cpp)
quorbit_target_flags(journeys)
target_link_libraries(journeys PRIVATE quorbit_core)
target_compile_definitions(journeys PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(journeys hotkeys x11_capture capture_pipeline library_query clipboard_palette clipboard_history
  dictation ocr memory png_encode)
