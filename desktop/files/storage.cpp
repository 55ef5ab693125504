// The data and settings folders. See storage.h.
#include "desktop/files/storage.h"

#include <array>
#include <utility>

#include "desktop/platform/programs.h"
#include "desktop/platform/shell.h"

namespace quorbit::desktop::storage {

namespace fs = std::filesystem;

namespace {

// Chooses the folder by probing the disk for marker entries: the given folder comes first, then
// the sibling that this table pairs with its name, and the given folder again when neither holds a
// marker. Each pair is the current name followed by the earlier one, matched exactly and with
// case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> renamings{{
    {"quorbit", "quorbit.voice"},
    {"quorbit.dev", "quorbit.voice.dev"},
}};

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;  // follows symbolic links; any error is absence
}

bool holds_marker(const fs::path& folder, const std::vector<std::string>& markers) {
  for (const auto& m : markers)
    if (entry_exists(folder / m)) return true;
  return false;
}

}  // namespace

fs::path existing_directory(fs::path folder, const std::vector<std::string>& markers) {
  if (holds_marker(folder, markers)) return folder;
  // A path that ends in a separator has an empty last component, so it comes back unchanged
  // without a sibling lookup.
  auto name = folder.filename().string();
  if (name.empty()) return folder;
  for (const auto& [current, earlier] : renamings) {
    if (name != current) continue;
    auto earlier_folder = folder.parent_path() / std::string(earlier);
    if (holds_marker(earlier_folder, markers)) return earlier_folder;
    break;
  }
  return folder;
}

std::expected<fs::path, std::string> data_directory(const window_shell::AppHandle& app) {
  auto folder = app.state<platform::Shell>().programs->data_directory(app);
  if (!folder) return std::unexpected(folder.error().display());
  return existing_directory(*folder, data_markers);
}

}  // namespace quorbit::desktop::storage
