# Native cards on a private X server (Xvfb, started by the benchmark itself).
quorbit_bench(native_card LIBS quorbit_desktop_lib GTest::gtest)  # the shell harness reports with gtest
target_compile_definitions(native_card PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
