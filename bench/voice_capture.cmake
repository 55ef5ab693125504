# The voice take: the take monitor's tick (pure), and the take's start to its HUD drawn
# and its selection input mapped on a private X server (Xvfb, started by the benchmark).
quorbit_bench(voice_capture LIBS quorbit_desktop_lib GTest::gtest)  # the shell harness reports with gtest
target_compile_definitions(voice_capture PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
