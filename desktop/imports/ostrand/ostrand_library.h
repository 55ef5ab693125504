// Ostrand's library brought into the active capture library: one JSON sidecar per item
// with its pictures, and the folder tree in ostrand.sqlite3. Everything in Ostrand's
// folder is only read; the database is opened read-only.
//
// Files below Ostrand's data root:
//
//   Library/<stem>.json             a sidecar: a file directly in "Library" whose name has
//                                   the extension "json" and contains "--"; at most 40 MiB
//   Library/<stem>.png              the picture of an image item
//   Library/<stem>-thumbnail.jpg    the picture of a link item
//   ostrand.sqlite3                 table library_folders (folder_id, parent_folder_id, name)
//
// Sidecar keys (others ignored): item_id (string, required), title, note, description,
// body (string or null), tags (array of strings), source_application_identifier,
// source_application_name, source_window_title, source_url (string or null), payload
// (object tagged by "kind": "image" {capture_kind?}, "link" {url}, "text"; any other
// kind is not imported), captured_at, created_at (strings, required), updated_at,
// folder_id, trashed_at (string or null).
//
// Item ids are the UUID version 5 of a fixed namespace and Ostrand's item_id, so a
// second run adds only what is new and brings back items whose import was undone.
// Pictures are read without following links, checked with fstat once open, and PNG
// pictures are held to the import's 100-million-pixel limit from their header.
//
// Threading: runs on the import's blocking thread; library steps hold the library
// service's slot for that step only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/window_shell/app.h"
#include "library/library.h"

namespace quorbit::desktop::imports::ostrand {

namespace fs = std::filesystem;
// Ostrand's bundle identifier: the name of its data folder, and how its own items name
// their source.
inline constexpr std::string_view bundle_identifier = "app.ostrand.Ostrand";
inline constexpr std::string_view uuid_namespace = "eefe654d-a6b4-4aa1-be32-03da99a79edb";
inline constexpr std::uint64_t max_sidecar_bytes = 40ull * 1024 * 1024;
inline constexpr std::uint64_t max_picture_bytes = 512ull * 1024 * 1024;

struct SidecarPayload {
  enum class Kind { image, link, text, other };
  Kind kind = Kind::other;
  std::optional<std::string> capture_kind;  // image
  std::string url;                          // link
};

struct Sidecar {
  std::string item_id;
  std::optional<std::string> title, note, description, body;
  std::vector<std::string> tags;
  std::optional<std::string> source_application_identifier, source_application_name, source_window_title, source_url;
  SidecarPayload payload;
  std::string captured_at, created_at;
  std::optional<std::string> updated_at, folder_id, trashed_at;
};
core::json::Result<void> decode(const core::json::Value& v, Sidecar& out);

struct OstrandItem {
  Sidecar sidecar;
  fs::path stem;  // the sidecar's path without its extension
};
struct OstrandFolder {
  std::optional<std::string> parent_folder_id;
  std::string name;
};
using FolderMap = std::map<std::string, OstrandFolder>;
struct OstrandLibrary {
  std::vector<OstrandItem> items;  // by created_at text, ascending
  FolderMap folders;
  std::size_t failed = 0;  // sidecar files that could not be read
};

struct Picture {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One item prepared for the library.
struct ReadyItem {
  library::NewItem item;
  library::ItemDates dates;
  std::vector<std::string> folder_path;  // Ostrand folder names from the top, at most 2
  std::optional<std::string> png;        // image and bookmark items
  bool analyse = false;                  // an image without recognised text
};

struct LibraryImportSummary {
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
};
core::json::Value to_json(const LibraryImportSummary& summary);

std::string item_uuid(std::string_view item_id);

// The bytes of an ordinary file of 1 byte to `limit`, read without following a link
// (opened with O_NOFOLLOW, checked with fstat once open); none otherwise.
std::optional<std::string> read_ordinary_file(const fs::path& path,
                                              std::uint64_t limit);  // UUID v5 in the namespace above

std::expected<OstrandLibrary, std::string> read(const fs::path& library_folder, const fs::path& database);
FolderMap read_folders(const fs::path& database);
std::uint64_t count(const fs::path& library_folder);
// A ready item, none (skipped) or the sentence why it cannot be imported.
std::expected<std::optional<ReadyItem>, std::string> prepare(const OstrandItem& item, const FolderMap& folders);
std::expected<Picture, std::string> picture(const fs::path& path);

// The import of Ostrand's library into the active library, driven by the command.
std::expected<LibraryImportSummary, std::string> import_library(const window_shell::AppHandle& app,
                                                                const fs::path& data_root);

}  // namespace quorbit::desktop::imports::ostrand
