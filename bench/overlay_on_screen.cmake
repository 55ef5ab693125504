# The overlays from the key on, timed from outside against the running program on its own
# Xvfb (started by the benchmark), with flameshot beside it when installed.
quorbit_bench(overlay_on_screen LIBS quorbit_desktop_lib)
add_dependencies(overlay_on_screen quorbit-desktop quorbit-fake-x11-client)
target_compile_definitions(overlay_on_screen PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
