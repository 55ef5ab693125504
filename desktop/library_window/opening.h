// The original picture of an editor's item (its first revision's picture, when that
// differs from the current one), served to the editor page, and the editor's capture
// shown in the library window. Opening an item is the library service's
// (library_service/opening.h); its names are spelled here too.
//
// Threading: the command bodies run on the task pool; store work runs in with_slot,
// reading and encoding pictures on the blocking pool without the slot.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "desktop/library_service/opening.h"
#include "desktop/library_service/state.h"

namespace quorbit::desktop::library_window {

namespace fs = std::filesystem;
// The original picture behind the capture of an editor window: its path, none when it
// has none (held, not linked, not an image, never replaced, file missing), or a sentence.
std::expected<std::optional<fs::path>, std::string> editor_original(const window_shell::AppHandle& app,
                                                                    const std::string& window);
// The commands of the editor page.
std::expected<core::json::Value, std::string> editor_original_image(const window_shell::AppHandle& app,
                                                                    const std::string& window);
std::expected<bool, std::string> editor_has_original(const window_shell::AppHandle& app, const std::string& window);
// Shows the library window with the editor's capture selected.
std::expected<core::json::Value, std::string> editor_show_in_library(const window_shell::AppHandle& app,
                                                                     const std::string& window);

}  // namespace quorbit::desktop::library_window
