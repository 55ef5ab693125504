// Editing a clipboard picture: the clipboard history's Edit opens the picture in the
// annotation editor as a new capture that is held in memory (not stored) until the
// editor saves edits to it. Asking again for the same entry brings back its editor while
// it is open, or opens the library item its earlier edit became.
//
// Answers the clipboard bridge's record {"ok": bool, "message": text or null}.
//
// Threading: runs on the task pool; waits for the store, the library and the editor.
#pragma once

#include <string>

#include "core/json/json.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::clipboard_history {

core::json::Value clipboard_history_edit(const window_shell::AppHandle& app, const std::string& id);

}  // namespace quorbit::desktop::clipboard_history
