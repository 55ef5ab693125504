// Library items leaving the program: copied to the clipboard, shared, dragged out as
// files and exported to a file the user picks.
//
// An item is first resolved into what can be handed out (`prepare_item_transfer`): a
// screenshot's picture file, a recording's MP4, or text (a text's text, a colour's hex
// value, a bookmark's address). Files are never handed out as the library's own: drags,
// copied recordings and shares get named copies in a fresh private drag folder, on the
// library's own volume where one can be made so a large recording is cloned, not copied.
// Only a source over 256 MiB on another volume than the drag folder is handed out as
// the library's file itself; drags and copies of files offer the copy action only, so a
// drop target can never move or delete it. Earlier drags' copies stay until the program
// exits or starts again.
//
// Exports go through a temporary file beside the destination and a rename, so a failed
// export never leaves a partial file; destinations inside a library are refused.
//
// Threading: the slot operations take the locked slot; drag_paths locks it itself (never
// call it with the slot held) and copies after releasing it; the commands run on the
// task pool and wait for their blocking steps.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "desktop/library_service/state.h"

namespace quorbit::desktop::library_window {

namespace fs = std::filesystem;
inline constexpr std::uint64_t max_copied_elsewhere = 268'435'456;  // 256 MiB
inline constexpr std::size_t max_drag_items = 500;

struct TransferContent {
  enum class Kind { image_file, recording_file, text };
  Kind kind = Kind::text;
  fs::path path;     // image_file, recording_file: the item's stored file
  std::string text;  // text: the text, the colour's hex value or the bookmark's address
};

struct ItemTransfer {
  library::Item item;
  TransferContent content;
  fs::path library_root;  // the library that holds the item
};

std::expected<ItemTransfer, std::string> prepare_item_transfer(library_service::LibrarySlot& slot,
                                                               const std::string& id);
std::expected<std::string, std::string> transfer_bytes(const TransferContent& content);

// True when destination now holds a copy (a clone where the volume allows), false when
// the source is over 256 MiB on another volume and was not copied.
std::expected<bool, std::string> clone_or_copy(const fs::path& source, const fs::path& destination);
// Copies under free names ("name 2.png" …) in order; a source not copied stands for itself.
std::expected<std::vector<fs::path>, std::string> named_copies(
    const fs::path& folder, const std::vector<std::pair<fs::path, std::string>>& pairs);
// Named copies of the screenshots and recordings among the ids, in their order.
std::expected<std::vector<fs::path>, std::string> drag_paths(const window_shell::AppHandle& app,
                                                             const std::vector<std::string>& ids);

// Refuses a destination whose folder lies at or below one of the library folders.
std::expected<void, std::string> protect_library_destination(const fs::path& destination,
                                                             const std::vector<fs::path>& library_roots);
// Streams the recording into ".tmp" and six random characters beside the destination
// (created exclusively), flushes it and renames it onto the destination.
std::expected<void, std::string> export_video_file(const fs::path& source, const fs::path& destination);

// ---- commands of the library window ---------------------------------------------------
enum class ColorCopyFormat { hex, rgb };
enum class ImageExportFormat { png, jpg };
core::json::Result<void> decode(const core::json::Value& value, ColorCopyFormat& out);
core::json::Result<void> decode(const core::json::Value& value, ImageExportFormat& out);

std::expected<core::json::Value, std::string> library_copy_item(const window_shell::AppHandle& app,
                                                                const std::string& id,
                                                                const std::optional<ColorCopyFormat>& format);
std::expected<core::json::Value, std::string> library_share_item(const window_shell::AppHandle& app,
                                                                 const std::string& window, const std::string& id,
                                                                 double x, double y);
std::expected<bool, std::string> library_export_item(const window_shell::AppHandle& app, const std::string& window,
                                                     const std::string& id,
                                                     const std::optional<ImageExportFormat>& format,
                                                     const std::optional<std::uint8_t>& quality);
std::expected<core::json::Value, std::string> library_drag(const window_shell::AppHandle& app,
                                                           const std::string& window,
                                                           const std::vector<std::string>& ids);

}  // namespace quorbit::desktop::library_window
