// The picture handling of the clipboard history: thumbnails for the list, pictures staged
// as files for paste-back, and what an entry becomes when it is saved to the library.
//
// Thumbnails and `png_from_file` decode under limits checked on the header first: at
// most 32,768 pixels on a side and 1 GiB of decoded pixels; files over 256 MiB are not
// read. A thumbnail fits in 480 × 480 (never scaled up): PNG when the decoded picture has
// an alpha channel, else JPEG at quality 80.
//
// Staging folder: "quorbit-clipboard" in the user's runtime folder ($XDG_RUNTIME_DIR),
// used only when lstat shows a directory of ours with mode 0700. Staged files are named
// "quorbit-image-{%Y%m%d-%H%M%S local copy time}-{first 8 characters of the id}.png",
// created with O_EXCL | O_NOFOLLOW (mode 0600); a file of the right size is reused (its
// times refreshed). Each staging removes "quorbit-image-*.png" files older than a day.
//
// Threading: plain functions without shared state; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "clipboard/entry/entry.h"
#include "clipboard/store/store.h"
#include "desktop/records/clipboard_history.h"
#include "library/types.h"

namespace quorbit::desktop::clipboard_history {

namespace fs = std::filesystem;

namespace thumbnails {
std::optional<clipboard::Thumbnail> from_file(const fs::path& path);
std::optional<clipboard::Thumbnail> from_png(std::string_view bytes);  // any format, guessed from the content
std::optional<records::ClipboardPng> png_from_file(const fs::path& path);
}  // namespace thumbnails

namespace staged_image {
// $XDG_RUNTIME_DIR/quorbit-clipboard.
fs::path folder();
// The staged file's path, or the file-system error's text.
std::expected<fs::path, std::string> stage(const fs::path& folder, std::string_view id, std::int64_t copied_at_ms,
                                           std::string_view png);
// "quorbit-image-20240305-140709-3f2a9c1e.png" for a copy time and an id.
std::string file_name(std::string_view id, std::int64_t copied_at_ms);
}  // namespace staged_image

namespace library_save {
struct Text {
  std::string text;
};
struct Color {
  std::string color;
};
struct StoredPicture {};
struct PictureFile {
  fs::path path;
};
struct Refused {
  std::string sentence;
};
using Plan = std::variant<Text, Color, StoredPicture, PictureFile, Refused>;

Plan plan(const clipboard::Entry& entry);
library::CaptureContext context(const clipboard::Entry& entry);
// Reads the entry's picture as PNG (the stored picture, or the picture file of a file
// entry converted); blocking: run it on the blocking pool.
std::expected<records::ClipboardPng, std::string> load_picture(const fs::path& stored, const clipboard::Entry& entry);
std::expected<records::ClipboardPng, std::string> picture_file_as_png(const fs::path& path);
}  // namespace library_save

}  // namespace quorbit::desktop::clipboard_history
