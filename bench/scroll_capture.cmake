quorbit_bench(scroll_capture LIBS quorbit_desktop_lib)
target_compile_definitions(scroll_capture PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(scroll_capture quorbit-fake-x11-client)
