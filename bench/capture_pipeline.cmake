quorbit_bench(capture_pipeline LIBS quorbit_desktop_lib quorbit_platform_testing)
target_compile_definitions(capture_pipeline PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(capture_pipeline quorbit-fake-x11-client)
