// Exporting one library item to a file the user picks: a screenshot as PNG or JPG (at a
// quality, 85 when none is given), a recording copied as it is, a text (and a colour's
// hex, a bookmark's address) as plain text. The destination may not lie inside the
// active library's folder, whose originals must stay untouched.
//
//   | transfer kind        | filter       | extensions | written by                      |
//   |----------------------|--------------|------------|---------------------------------|
//   | image, PNG or none   | "PNG image"  | png        | write_image_export, PNG         |
//   | image, JPG           | "JPG image"  | jpg, jpeg  | write_image_export, JPG         |
//   | video                | "MP4 video"  | mp4        | a copy through a temporary file |
//   | text                 | "Plain text" | txt        | write_export                    |
//
// Threading: an asynchronous command body; the library slot, the dialog wait and the
// file work run on the blocking pool. Holds an activity lease throughout.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::export_files {

// True when the file was written, false when the save dialog was cancelled.
std::expected<bool, std::string> library_export_item(const window_shell::AppHandle& app, const std::string& window,
                                                     const std::string& id, const std::optional<std::string>& format,
                                                     std::optional<std::uint32_t> quality);

}  // namespace quorbit::desktop::export_files
