# Shared environment for scripts/test and scripts/run (sourced, not run).
# ccache keys on paths relative to the checkout, so a fresh clone elsewhere reuses the
# compiled objects of an earlier build on the same machine.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
export QUORBIT_DEPS=${QUORBIT_DEPS:-$HOME/.cache/quorbit-deps}
