// Pointing at a capture: its file in the file manager (`library_reveal`), or the item
// selected in the library window (`show_new_capture`; `reveal_capture` is the library
// service's, spelled here too).
//
// The file manager is asked over the session bus (org.freedesktop.FileManager1
// ShowItems) to show the file selected; without one, `xdg-open` opens the folder, the
// path always handed over as one argument.
//
// Threading: may be called from any thread but the main one (they wait for the library
// and the file manager).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "desktop/library_service/reveal.h"
#include "desktop/library_service/state.h"

namespace quorbit::desktop::library_window {

namespace fs = std::filesystem;
// The path to show for an item: an image's or a recording's current file, a bookmark's,
// text's or colour's metadata file; the library folder itself without an id.
std::expected<fs::path, std::string> reveal_path(library_service::LibrarySlot& slot,
                                                 const std::optional<std::string>& id);

// The command: shows the item's file (or the library folder) in the file manager.
std::expected<core::json::Value, std::string> library_reveal(const window_shell::AppHandle& app,
                                                             const std::optional<std::string>& id);

// reveal_capture, else the library window alone; failures are stderr lines.
void show_new_capture(const window_shell::AppHandle& app, const std::string& capture_id);

}  // namespace quorbit::desktop::library_window
