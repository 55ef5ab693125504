// The clipboard history's commands, for the palette page, the library's clipboard view and
// the settings page. Each is a thin shell around the service (history.h), paste-back
// (paste.h), the palette or a platform operation; the sentences are the user's.
//
//   | command                                        | arguments            | result            |
//   |------------------------------------------------|----------------------|-------------------|
//   | clipboard_history_query                        | query, filter, limit | QueryResult       |
//   | clipboard_history_detail                       | id, reveal           | Detail            |
//   | clipboard_history_set_pinned                   | id, pinned           | null              |
//   | clipboard_history_delete                       | id                   | null              |
//   | clipboard_history_clear                        | includePinned        | null              |
//   | clipboard_history_copy                         | id, reveal           | null              |
//   | clipboard_history_paste                        | id, reveal           | {outcome, message}|
//   | clipboard_history_save_to_library              | id                   | {ok, message}     |
//   | clipboard_history_app_icon                     | bundleId             | path or null      |
//   | clipboard_application_name                     | bundleId             | name or null      |
//   | clipboard_pick_application                     | (window)             | {bundleId, name} or null |
//   | clipboard_history_open_accessibility_settings  |                      | null              |
//   | clipboard_palette_dismiss (clipboard_palette/) | (window)             | null              |
//
// Changes announce "clipboard-history-changed" after they succeed.
//
// Threading: asynchronous commands run on the task pool; blocking work (paste-back,
// icons, names, the chooser, picture loading) goes to the blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::clipboard_history {

using Answer = std::expected<core::json::Value, std::string>;
using Done = std::expected<void, std::string>;

Answer clipboard_history_query(const window_shell::AppHandle& app, const std::string& query, const std::string& filter,
                               std::uint64_t limit);
Answer clipboard_history_detail(const window_shell::AppHandle& app, const std::string& id, bool reveal);
Done clipboard_history_set_pinned(const window_shell::AppHandle& app, const std::string& id, bool pinned);
Done clipboard_history_delete(const window_shell::AppHandle& app, const std::string& id);
Done clipboard_history_clear(const window_shell::AppHandle& app, bool include_pinned);
Done clipboard_history_copy(const window_shell::AppHandle& app, const std::string& id, bool reveal);
Answer clipboard_history_paste(const window_shell::AppHandle& app, const std::string& id, bool reveal);
core::json::Value clipboard_history_save_to_library(const window_shell::AppHandle& app, const std::string& id);
Answer clipboard_history_app_icon(const window_shell::AppHandle& app, const std::string& bundle_id);
Answer clipboard_application_name(const window_shell::AppHandle& app, const std::string& bundle_id);
Answer clipboard_pick_application(const window_shell::AppHandle& app, const std::string& window);
Done clipboard_history_open_accessibility_settings(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::clipboard_history
