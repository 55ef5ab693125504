// The installation layout. See install_layout.h.
#include "core/process/install_layout.h"

namespace quorbit::core::process {

namespace fs = std::filesystem;

// Builds the folders by path arithmetic from a program's own folder, with /proc/self/exe naming
// the running program. Nothing here checks that a resulting folder exists, and an unreadable link
// gives an empty path, not an error.
fs::path running_program() {
  std::error_code error;
  auto exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : exe;
}

fs::path program_dir() { return running_program().parent_path(); }

std::optional<fs::path> install_prefix(const fs::path& dir) {
  // /usr/local/bin gives /usr/local; a relative "bin" has no parent path and gives nothing.
  if (dir.filename() != "bin" || !dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
  return dir.parent_path();
}

fs::path libexec_dir(const fs::path& dir) { return dir.parent_path() / "libexec" / "quorbit"; }
fs::path share_dir(const fs::path& dir) { return dir.parent_path() / "share" / "quorbit"; }

fs::path web_extensions_dir() {
  const auto program = running_program();
  const auto dir = program.parent_path();
  if (auto prefix = install_prefix(dir)) return *prefix / "lib" / "quorbit" / "web-extensions";
#ifdef QUORBIT_BUILD_TREE
  // Where helpers/web-extension/CMakeLists.txt builds the module.
  if (in_build_tree(program)) return fs::path(QUORBIT_BUILD_TREE) / "helpers" / "web-extension" / "modules";
#endif
  return {};
}

bool in_build_tree(const fs::path& program) {
#ifdef QUORBIT_BUILD_TREE
  if (program.empty()) return false;
  auto tree = fs::path(QUORBIT_BUILD_TREE).lexically_normal();
  // Compares whole path components: with the tree /b/q, /b/q/bin/x becomes bin/x and counts as
  // inside, while /b/q2/x becomes ../q2/x and does not.
  auto relative = program.lexically_normal().lexically_relative(tree);
  return !relative.empty() && *relative.begin() != "..";
#else
  (void)program;
  return false;
#endif
}

}  // namespace quorbit::core::process
