quorbit_bench(video_record LIBS quorbit_desktop_lib)
target_compile_definitions(video_record PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}"
  QUORBIT_VIDEO_HELPER="$<TARGET_FILE:quorbit-video-capture>")
add_dependencies(video_record quorbit-video-capture quorbit-fake-x11-client)
