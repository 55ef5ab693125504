# The clipboard palette as a user sees it: quorbit-desktop on a private X server with
# openbox and xcompmgr (started by the benchmark), timed from outside; CopyQ beside it
# when it is installed.
quorbit_bench(palette_on_screen LIBS quorbit_desktop_lib)
target_compile_definitions(palette_on_screen PRIVATE QUORBIT_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(palette_on_screen quorbit-desktop quorbit-fake-text-field)
