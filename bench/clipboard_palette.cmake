# The clipboard palette on a private X server with openbox (started by the benchmark).
quorbit_bench(clipboard_palette LIBS quorbit_desktop_lib GTest::gtest)  # the shell harness reports with gtest
target_compile_definitions(clipboard_palette PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(clipboard_palette quorbit-fake-text-field)
