# A scripted session of quorbit-desktop on a private X server, and the memory of its
# processes (started by the benchmark; the peers only when installed).
quorbit_bench(memory LIBS quorbit_desktop_lib GTest::gtest)  # the tray's test panel reports with gtest
add_dependencies(memory quorbit-desktop)
target_compile_definitions(memory PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
