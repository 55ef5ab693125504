// MIME types of the front end's files. See assets.h.
#include "desktop/window_shell/assets.h"

#include <brotli/decode.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

namespace quorbit::desktop::window_shell {

// Turns the path a page asks for into a stored file, and a stored file into the bytes to serve.
// resolve_page_file normalises the path and asks an AssetSource for one candidate after another;
// asset_bytes unpacks an Asset such a lookup returns. mime_type compares suffixes
// case-sensitively, so "A.PNG" gets the octet-stream default. Nothing here keeps state between
// calls.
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
  // The trailing slash goes first, so "/" is already empty at the next test and becomes
  // index.html; "/library/" becomes "library".
  if (path.ends_with('/')) path.pop_back();
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  auto found = [&](const std::string& candidate) -> std::optional<ResolvedAsset> {
    if (auto asset = source.find(candidate)) return ResolvedAsset{*asset, candidate};
    return std::nullopt;
  };
  if (auto file = found(path)) return file;
  // Only the last segment decides: "v1.2/library" counts as a route despite the dot in its folder,
  // while a missing "assets/gone.js" stops here.
  auto last = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (last.find('.') != std::string::npos) return std::nullopt;
  for (const auto& candidate : {path + ".html", path + "/index.html", std::string("index.html")})
    if (auto file = found(candidate)) return file;
  return std::nullopt;
}

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so a UTF-8 byte such as 0xC3 indexes hex with 12 and 3 ("%C3") rather than with a
  // negative number.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> asset_bytes(const Asset& asset) {
  if (!asset.brotli) return std::string(asset.data);
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  const auto* next_in = reinterpret_cast<const uint8_t*>(asset.data.data());
  size_t available_in = asset.data.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each pass drains up to 16384 bytes, and the decoder itself moves next_in and available_in on.
  // Truncated data makes it ask for more input, which ends the loop without success.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[16384];
    uint8_t* next_out = buffer;
    size_t available_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Input left over after a complete stream also counts as damage.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

}  // namespace quorbit::desktop::window_shell
