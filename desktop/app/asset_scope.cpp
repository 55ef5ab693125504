// The local files pages may load. See asset_scope.h.
#include "desktop/app/asset_scope.h"

#include <array>

#include "desktop/app/config.h"

namespace quorbit::desktop::app {

namespace fs = std::filesystem;

// Turns a requested path into a status and, when allowed, the real file to serve. Cheap checks on
// the text come first, then both paths are resolved and compared step by step.
AssetCheck check_asset(const fs::path& data_home, std::string_view requested) {
  fs::path path(requested);
  if (!path.is_absolute()) return {403, {}};
  for (const auto& part : path)
    if (part == "..") return {403, {}};
  std::error_code ec;
  auto real = fs::canonical(path, ec);
  if (ec) return {404, {}};
  auto home = fs::canonical(data_home, ec);
  if (ec) return {403, {}};
  // Both sides are already resolved, so comparing names is enough. A file directly in Images gives
  // four parts, the folder itself only three, and a path outside the data home begins with "..".
  auto relative = real.lexically_relative(home);
  std::vector<std::string> parts;
  for (const auto& part : relative) parts.push_back(part.string());
  // <app folder>/ClipboardHistory/<image folder>/<at least one more step>
  if (parts.size() < 4 || parts[0] == ".." || parts[0] == ".") return {403, {}};
  bool app_folder = parts[0].starts_with(records::identifier) || parts[0].starts_with(records::earlier_identifier);
  static constexpr std::array<std::string_view, 3> image_folders{"Images", "Thumbnails", "AppIcons"};
  bool image_folder = std::find(image_folders.begin(), image_folders.end(), parts[2]) != image_folders.end();
  if (!app_folder || parts[1] != "ClipboardHistory" || !image_folder) return {403, {}};
  // A subfolder of an image folder passes the checks above but is answered 404.
  if (!fs::is_regular_file(real, ec)) return {404, {}};
  return {200, real};
}

}  // namespace quorbit::desktop::app
