quorbit_bench(tray_feedback LIBS quorbit_desktop_lib)
target_compile_definitions(tray_feedback PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(tray_feedback quorbit_sounds)
