# The GTK shell on a private X server (Xvfb, started by the benchmark itself).
quorbit_bench(gtk_shell LIBS quorbit_desktop_lib GTest::gtest)  # the shell harness reports with gtest
target_compile_definitions(gtk_shell PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
