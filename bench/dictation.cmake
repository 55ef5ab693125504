# Dictation on a private X server with openbox, a session bus with accessibility and a
# private sound server (all started by the benchmark).
quorbit_bench(dictation LIBS quorbit_desktop_lib GTest::gtest)  # the shell harness reports with gtest
target_compile_definitions(dictation PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(dictation quorbit-fake-dictation-client quorbit-sidecar-supervisor)
