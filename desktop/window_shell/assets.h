// Where the shell finds the front end's files: the build embedded in the program
// (frontend/embedded) or, in tests, a map of files.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::desktop::window_shell {

struct Asset {
  std::string_view data;  // the stored bytes, Brotli-compressed when brotli is set
  bool brotli = false;
  std::string_view mime;  // Content-Type to serve it with
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // path without the leading "/" ("index.html", "assets/main-1a2b.js"); nullopt when
  // the front end has no such file.
  virtual std::optional<Asset> find(std::string_view path) const = 0;
};

// The MIME type for a file name by its extension; "application/octet-stream" otherwise.
std::string_view mime_type(std::string_view path);

// Files held in memory, uncompressed; for tests and for pages made at run time.
class MapAssets final : public AssetSource {
 public:
  void add(std::string path, std::string content) { files_[std::move(path)] = std::move(content); }
  std::optional<Asset> find(std::string_view path) const override {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return Asset{it->second, false, mime_type(path)};
  }

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

}  // namespace quorbit::desktop::window_shell
