// The four share-creation commands, one for each place a user shares from: the
// screenshot editor, the text editor, the library window and a preview card. Each takes
// an activity lease, checks the calling window and the source id, prepares its content
// on the blocking pool and hands it to upload_and_copy.
//
//   | command              | calling window                        | source id | fresh   |
//   |----------------------|---------------------------------------|-----------|---------|
//   | create_share         | "editor" or "editor-…"                | sourceId  | false   |
//   | create_text_share    | "text-editor-…"                       | sourceId  | false   |
//   | create_library_share | exactly "library"                     | id        | `fresh` |
//   | create_preview_share | any                                   | id        | false   |
//
// Threading: asynchronous command bodies; they block on the pools and the service.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "desktop/sharing/prepare.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::sharing {

using ShareAnswer = std::expected<core::json::Value, std::string>;

ShareAnswer create_share(const window_shell::AppHandle& app, const std::string& window, const std::string& data_url,
                         const std::optional<std::string>& source_id);
ShareAnswer create_text_share(const window_shell::AppHandle& app, const std::string& window, const std::string& text,
                              const std::optional<std::string>& source_id);
ShareAnswer create_library_share(const window_shell::AppHandle& app, const std::string& window, const std::string& id,
                                 std::optional<bool> fresh);
ShareAnswer create_preview_share(const window_shell::AppHandle& app, const std::string& window, const std::string& id);

// The content of a library item for a link: an image's picture file or a text. Runs on
// the library slot.
std::expected<records::share::ShareContent, std::string> library_content(const window_shell::AppHandle& app,
                                                                         const std::string& id);

}  // namespace quorbit::desktop::sharing
