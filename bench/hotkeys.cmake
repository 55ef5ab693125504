# Global shortcuts on a private X server (Xvfb, started by the benchmark itself), keys
# sent with XTest.
quorbit_bench(hotkeys LIBS quorbit_desktop_lib GTest::gtest)  # the shell harness reports with gtest
target_compile_definitions(hotkeys PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
