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

// Finds the file a page address names (its path, decoded, without query or fragment):
// "/" and "" are index.html; one trailing "/" is dropped; a path that names no file and
// has no extension (a page route such as "/library") is tried with ".html", then with
// "/index.html", then as index.html. A missing file with an extension ("/missing.js",
// "/favicon.ico") is not found: it is never answered with the page instead.
struct ResolvedAsset {
  Asset asset;
  std::string path;  // the file's path, which names its type
};
std::optional<ResolvedAsset> resolve_page_file(const AssetSource& source, std::string_view request_path);

// The bytes of a file as a page reads them: Brotli-compressed files decoded. nullopt for a
// stored file that does not decode (a damaged build), which is then treated as missing.
std::optional<std::string> asset_bytes(const Asset& asset);

// Percent-encodes everything but ASCII letters, digits and "-_.~", for a value placed
// in a page address.
std::string percent_encode(std::string_view text);

// The answer of a check of a local file a page asks for by path.
struct LocalFile {
  int status = 403;  // 200 serve path, 403 refused, 404 no such file
  std::string path;  // the resolved file to serve
};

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
