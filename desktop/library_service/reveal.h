// A capture's item selected in the library window: the item the capture was saved as or
// opened from, in whichever library holds it, sent to the library window as a reveal
// request (library_search/).
//
// Threading: may be called from any thread but the main one (it waits for the library).
#pragma once

#include <expected>
#include <string>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::library_service {

// Opens the library window with the capture's item selected. A capture still held in
// memory is refused ("This picture isn’t in the library yet. Quorbit adds it when you
// save edits to it.").
std::expected<void, std::string> reveal_capture(const window_shell::AppHandle& app, const std::string& capture_id);

}  // namespace quorbit::desktop::library_service
