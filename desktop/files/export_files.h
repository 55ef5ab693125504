// The export file helpers: where captures are saved as files, how a file is written so
// that no half-written file ever shows under its final name, how a free name is chosen
// in a folder, how a picture is written as PNG or JPG, how a PNG data URL from a page is
// checked, and where drag-out copies are placed.
//
// Plain functions without state or threads of their own; callers run them on blocking
// workers, never on the main thread. Every error carries the user's complete sentence.
//
// Files are written through a temporary file in the destination folder: named ".tmp" and
// six random letters or digits, created exclusively (an existing file is never opened or
// replaced), flushed, then renamed; it is removed on every failure. What these helpers
// write is the user's (a saved or exported file, a copy handed to another program): it
// takes the user's own file mode (core/files user_file_mode), a folder they make the
// user's folder mode.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.h"
#include "core/png/png.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::export_files {

namespace fs = std::filesystem;

enum class ExportErrorKind {
  invalid,  // the input is unusable (name, data URL, format, quality): fix it first
  failed,   // the file system refused (folder missing, write failed): choose another place or retry
};
using ExportError = core::Error<ExportErrorKind>;
template <class T>
using Result = std::expected<T, ExportError>;

inline constexpr std::uint8_t default_jpg_quality = 85;

// The decoded bytes of a "data:image/png;base64," URL whose content is a picture that
// decodes completely, its format recognised from the content (a JPEG or WebP under the
// PNG prefix passes, unchanged). Refused: other prefixes, bad Base64, content that is no
// picture or is damaged, a picture that needs more than 512 MiB decoded.
[[nodiscard]] Result<std::string> decode_png(std::string_view data_url);
// Whether the bytes are a PNG that decodes completely.
bool is_complete_png(std::string_view bytes);
// A PNG's pixels as 8-bit RGBA, rows from the top; the decoder's text on failure.
[[nodiscard]] std::expected<core::png::Image, std::string> decode_png_pixels(std::string_view bytes);

// The configured save folder as stored (neither created nor checked), or else the default
// folder, created with its parents. configured is the setting ScreenshotSaveDirectory
// (or the settings snapshot's sentence); default_folder asks the platform.
[[nodiscard]] Result<fs::path> save_directory(
    const std::expected<std::optional<fs::path>, std::string>& configured,
    const std::function<std::expected<fs::path, std::string>()>& default_folder);
// The screenshot save folder: the one chosen in Settings as stored, else the default
// folder, created when missing. A chosen folder is never made again here: one the user
// removed is refused by the save that writes into it, so nothing lands in it.
[[nodiscard]] std::expected<fs::path, std::string> save_directory(const window_shell::AppHandle& app);

// Nothing when the path (symbolic links followed) is an existing folder.
[[nodiscard]] Result<void> validate_save_directory(const fs::path& folder);

// The folder's last component as shown to the user, or the whole path when it has none.
[[nodiscard]] std::string folder_name(const fs::path& folder);

// Stores bytes in folder under "name.ext", or "name 2.ext" … "name 10000.ext", never
// replacing a file; the path of the new file. A name ending in ".png" or ".txt" loses
// that ending first.
[[nodiscard]] Result<fs::path> save_unique_with_extension(const fs::path& folder, std::string_view name,
                                                          std::string_view extension, std::string_view bytes);

// Stores bytes at destination, replacing a file already there (the save dialog asked).
[[nodiscard]] Result<void> write_export(const fs::path& destination, std::string_view bytes);

// Writes a PNG unchanged, or as JPG (flattened onto white) with quality 1..100.
[[nodiscard]] Result<void> write_image_export(const fs::path& destination, std::string_view png_bytes, bool jpg,
                                              std::uint8_t quality);

struct DragItem {
  fs::path source;        // the file to copy
  std::string file_name;  // the name wanted in the drag folder
};

// Copies a file for a drag-out: a file-system clone where possible, else a plain copy.
using CloneOrCopy = std::function<Result<void>(const fs::path& source, const fs::path& destination)>;
[[nodiscard]] Result<void> clone_or_copy(const fs::path& source, const fs::path& destination);

// Copies each item into folder under a free name ("photo 2.png", "README 2"), in order;
// the destinations, or the first failure.
[[nodiscard]] Result<std::vector<fs::path>> place_drag_copies(const fs::path& folder,
                                                              const std::vector<DragItem>& items,
                                                              const CloneOrCopy& copy = clone_or_copy);

// Drag-out copies live in a private per-user folder: "quorbit-drag" under
// $XDG_RUNTIME_DIR (or, without one, under the user's cache folder), mode 0700, owned by
// the user and never a symbolic link. Each drag gets a fresh subfolder. Earlier drags'
// copies stay while the program runs (a drop target may read them late, and a copied
// recording on the clipboard names one); they are removed at launch and at exit
// (clear_drag_copies). runtime_dir overrides $XDG_RUNTIME_DIR (tests).
[[nodiscard]] Result<fs::path> drag_root(std::optional<fs::path> runtime_dir = std::nullopt);
[[nodiscard]] Result<fs::path> new_drag_folder(std::optional<fs::path> runtime_dir = std::nullopt);
void clear_drag_copies(std::optional<fs::path> runtime_dir = std::nullopt);
// near: a drag root to use when the runtime root is on another volume than it (a folder
// inside a library, made private here), so large files are cloned rather than copied;
// the runtime root when that one is on the same volume already or near's parent folder
// is missing or near cannot be made private.
[[nodiscard]] Result<fs::path> drag_root_near(const fs::path& near, std::optional<fs::path> runtime_dir = std::nullopt);
[[nodiscard]] Result<fs::path> new_drag_folder_in(const fs::path& root);
// Removes every drag's copies below a drag root (not following symbolic links).
void clear_drag_folder(const fs::path& root);

}  // namespace quorbit::desktop::export_files
