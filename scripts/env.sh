# Shared environment for scripts/test and scripts/run (sourced, not run).
# ccache keys on paths relative to the checkout, so a fresh clone elsewhere reuses the
# compiled objects of an earlier build on the same machine.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
# The desktop libraries compile with a precompiled header, which ccache caches only when
# told that its definitions and time stamps do not change what it holds.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export QUORBIT_DEPS=${QUORBIT_DEPS:-$HOME/.cache/quorbit-deps}
