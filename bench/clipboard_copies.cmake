# Copies by xclip on a private X server (started by the benchmark).
quorbit_bench(clipboard_copies LIBS quorbit_desktop_lib)
target_compile_definitions(clipboard_copies PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
