// Lookup in the compiled-in front end. See embedded_assets.h.
#include "desktop/window_shell/embedded_assets.h"

#include <algorithm>

namespace quorbit::desktop::window_shell {

// Serves files from the compiled-in table by binary search, which needs embedded_files() sorted by
// path in byte order; each hit is marked as Brotli-compressed.
std::optional<Asset> EmbeddedAssets::find(std::string_view path) const {
  auto files = embedded_files();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // lower_bound gives the first path not less than the request, so equality must still be checked.
  if (it == files.end() || it->path != path) return std::nullopt;
  return Asset{it->data, true, mime_type(path)};
}

}  // namespace quorbit::desktop::window_shell
