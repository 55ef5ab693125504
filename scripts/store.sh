# The machine's store (sourced by scripts/setup, scripts/build-geometry-wasm and
# scripts/check, not run): the pinned third-party trees and their builds, the editor's
# geometry as WebAssembly, clang-tidy's clean results and the files found to compile on
# their own. Everything in it is named after the version, recipe or content that made
# it, so one copy serves every home and checkout of the machine: a run with a new HOME
# (CI's test command, say) finds them made instead of spending minutes of processor time
# on them again.
#
#   QUORBIT_DEPS_STORE   the store (default /var/cache/quorbit-deps)
#
# The tests run the programs built there and trust its clean results, so the store is
# used only when it belongs to this account and no other account may write into it.

# quorbit_store FALLBACK: prints the store's folder, made if need be, when it is this
# account's alone; FALLBACK otherwise.
quorbit_store() {
  local store=${QUORBIT_DEPS_STORE:-/var/cache/quorbit-deps}
  if mkdir -p -m 0755 "$store" 2>/dev/null && [ -O "$store" ] && [ -w "$store" ] &&
    [ -z "$(find "$store" -maxdepth 0 -perm /022)" ]; then
    printf '%s\n' "$store"
    return
  fi
  # Asked for by name but not usable: say so once, and keep to the home's own cache.
  [ -z "${QUORBIT_DEPS_STORE:-}" ] || printf 'store: %s is not this account'\''s alone; using %s\n' "$store" "$1" >&2
  printf '%s\n' "$1"
}
