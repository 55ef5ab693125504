// Shared test records and a temporary folder that removes itself.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/time/time.h"
#include "library/files.h"
#include "library/types.h"

namespace quorbit::library::testing {

class TempDir {
 public:
  TempDir() {
    // Memory-backed when the system has it: every library write is flushed to disk,
    // which on a real disk makes tests slow without making them any stronger.
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "quorbit-library-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    path_ = std::filesystem::canonical(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Asset png_asset(std::string hash, std::uint32_t width = 10, std::uint32_t height = 10) {
  Asset a;
  a.relative_path = asset_relative_path(hash);
  a.hash = std::move(hash);
  a.mime_type = "image/png";
  a.byte_length = 100;
  a.width = width;
  a.height = height;
  return a;
}

// A new text capture with a fresh id.
inline NewItem text_item(std::string words) {
  NewItem item;
  item.id = new_id();
  item.context.capture_mode = "region";
  item.context.captured_at = "2024-05-01T08:00:00.000Z";
  item.payload = NewText{std::move(words)};
  return item;
}

// A valid text item with one tag and one source.
inline Item sample_item() {
  Item item;
  item.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  item.revision_id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  item.created_at = "2024-05-01T08:00:00.000Z";
  item.updated_at = "2024-05-01T08:00:00.000Z";
  item.title = "Café Übersicht";
  item.tags = {Tag{"Receipt", TagSource::manual, "2024-05-01T08:00:00.000Z", false}};
  item.context.capture_mode = "region";
  item.context.captured_at = "2024-05-01T08:00:00.000Z";
  Source source;
  source.app = "Firefox";
  source.bundle_id = "org.mozilla.firefox";
  source.window_title = "Menu";
  source.elements = {ContextElement{"AXButton", "OK", Rect{1, 2, 3, 4}}};
  item.context.sources = {source};
  item.payload.value = TextPayload{"hello"};
  return item;
}

// A fixed "now" for tests that date items relative to it: 2024-05-01 08:00 UTC.
inline const core::SystemTime kNow{std::chrono::milliseconds(1714550400000)};

// The item id numbered n: ids that sort in the order of their numbers.
inline std::string id_for(int n) { return fmt::format("00000000-0000-4000-8000-{:012d}", n); }

}  // namespace quorbit::library::testing
