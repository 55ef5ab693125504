// Saving the annotation editor's picture to a file. The editor renders its picture with
// its annotations into a PNG data URL and asks for one of two saves:
//
//   | command              | where                                        | answer               |
//   |----------------------|----------------------------------------------|----------------------|
//   | save_image           | a save dialog on the editor, starting in the | true written, false  |
//   |                      | screenshot folder, PNG or JPG (quality 1-100,| when the dialog was  |
//   |                      | 85 when absent)                              | cancelled            |
//   | save_image_to_folder | straight into the screenshot folder under    | the written path     |
//   |                      | the capture's name, "name 2.png" when taken  |                      |
//
// Both hold an activity lease while they work, so an update never restarts the program
// under a half-written file, and both mark the editor's card saved with the picture they
// wrote, so the card does not offer to save it again. A failed write marks nothing.
// The quality is checked before anything else, whatever the format.
//
// Threading: the commands run on the task pool; decoding, the dialog wait and the file
// work run on the blocking pool (the dialog itself shows on the main thread).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::export_files {

enum class ImageExportFormat { png, jpg };
inline constexpr std::array<std::string_view, 2> image_export_format_names = {"png", "jpg"};
core::json::Result<void> decode(const core::json::Value& value, ImageExportFormat& out);

std::expected<bool, std::string> save_image(const window_shell::AppHandle& app, const std::string& window,
                                            const std::string& data_url, std::optional<ImageExportFormat> format,
                                            std::optional<std::uint8_t> quality);
std::expected<std::string, std::string> save_image_to_folder(const window_shell::AppHandle& app,
                                                             const std::string& window, const std::string& data_url);

// The file name with its extension set: a trailing ".png" or ".jpg" (any case) is
// replaced, anything else is kept and the extension added.
std::string with_extension(std::string_view name, std::string_view extension);

}  // namespace quorbit::desktop::export_files
