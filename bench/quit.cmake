# The tray's Quit, timed on a private X server (started by the benchmark itself).
quorbit_bench(quit LIBS quorbit_desktop_lib GTest::gtest)  # the tray's test panel reports with gtest
add_dependencies(quit quorbit-desktop)
target_compile_definitions(quit PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
