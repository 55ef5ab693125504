// The names library items and captures get when they leave the program as files: the
// item's title cleaned for file systems, or the kind word when the title gives nothing
// ("Screenshot", "Full-page screenshot", "Recording", "Bookmark", "Text", "Color"), the
// local date and time of its creation, and the extension the caller asks for:
//   "Screenshot 2026-03-04 at 09.15.02.png"
//
// The name functions never fail: they answer none instead. capture_file_name and
// default_file_name lock the slot themselves: never call them with it held.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/library_service/state.h"

namespace quorbit::desktop::library_service {

std::string_view kind_word(const library::Item& item);
std::string item_file_name(const library::Item& item, std::string_view extension);

// A capture held or pending: its title and the current time; one stored in the active
// library: its item's name; any other: none.
std::optional<std::string> capture_file_name(const window_shell::AppHandle& app, const std::string& capture_id,
                                             std::string_view extension);
std::optional<std::string> default_file_name(const window_shell::AppHandle& app, const std::string& item_id,
                                             std::string_view extension);

}  // namespace quorbit::desktop::library_service
