quorbit_bench(x11_capture LIBS quorbit_desktop_lib)
target_compile_definitions(x11_capture PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(x11_capture quorbit-fake-x11-client)
