// The front end compiled into the program: every file of its build, Brotli-compressed,
// in a table sorted by path (made at build time by quorbit-embed-frontend). Served from
// memory alone; nothing is read from disk.
#pragma once

#include <span>
#include <string_view>

#include "desktop/window_shell/assets.h"

namespace quorbit::desktop::window_shell {

struct EmbeddedFile {
  std::string_view path;  // relative to the build folder: "index.html", "assets/index-1a2b.js"
  std::string_view data;  // one Brotli stream of the file's exact bytes
};

// The table, sorted by path; empty when the program was built without a front end.
std::span<const EmbeddedFile> embedded_files();

class EmbeddedAssets final : public AssetSource {
 public:
  std::optional<Asset> find(std::string_view path) const override;
};

}  // namespace quorbit::desktop::window_shell
