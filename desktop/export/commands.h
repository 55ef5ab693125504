// The commands through which an editor's picture leaves the program: copied to the
// clipboard, handed to the share menu, or where the screenshot save folder is. The
// editor sends its annotated picture as a PNG data URL at full resolution; decode_png
// checks it before anything else is done.
//
//   | command      | result       | notes                                                  |
//   |--------------|--------------|--------------------------------------------------------|
//   | copy_image   | null         | the PNG on the clipboard as our own write; copy sound  |
//   | share_image  | null         | the share menu in the calling window, once it is shown |
//   | save_folder  | {name, path} | the folder is created when missing                     |
//
// Threading: asynchronous command bodies; decoding and files on the blocking pool, the
// menu on the main thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "core/json/json.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::export_files {

// A share_image data URL longer than this (128 MiB) is refused before it is decoded.
inline constexpr std::size_t kMaxShareDataUrl = 134'217'728;

std::expected<void, std::string> copy_image(const window_shell::AppHandle& app, const std::string& data_url);
std::expected<void, std::string> share_image(const window_shell::AppHandle& app, const std::string& window,
                                             const std::string& data_url);
std::expected<core::json::Value, std::string> save_folder(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::export_files
