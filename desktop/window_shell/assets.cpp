// MIME types of the front end's files. See assets.h.
#include "desktop/window_shell/assets.h"

#include <array>
#include <utility>

namespace quorbit::desktop::window_shell {

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [ext, type] : types)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

std::optional<ResolvedAsset> resolve_page_file(const AssetSource& source, std::string_view request_path) {
  std::string path(request_path);
  if (path.ends_with('/')) path.pop_back();
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  auto found = [&](const std::string& candidate) -> std::optional<ResolvedAsset> {
    if (auto asset = source.find(candidate)) return ResolvedAsset{*asset, candidate};
    return std::nullopt;
  };
  if (auto file = found(path)) return file;
  auto last = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (last.find('.') != std::string::npos) return std::nullopt;
  for (const auto& candidate : {path + ".html", path + "/index.html", std::string("index.html")})
    if (auto file = found(candidate)) return file;
  return std::nullopt;
}

}  // namespace quorbit::desktop::window_shell
