// The share link commands of the library window: the live links, copying a link again,
// opening it in the browser and revoking it ("Stop Sharing"). Each reads shares.json
// anew under SharingState::store_lock; a pending entry (no receipt) is never listed,
// copied, opened or revoked. A link is live while the current Unix second is strictly
// less than its expires_at.
//
// Threading: every function blocks (files, the opener, the service): call from a task.
// The revoke finds the secret under the lock, releases it for the request, and takes it
// again to remove the receipt from a freshly loaded store.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/sharing/receipts.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::sharing {

// The url of the live receipt with this id, or "This link has expired or is no longer available."
[[nodiscard]] std::expected<std::string, std::string> active_link_url(const window_shell::AppHandle& app,
                                                                      const std::string& id);

// ---- commands -------------------------------------------------------------------------
// The live receipts, newest created_at first (file order among equals).
std::expected<core::json::Value, std::string> list_shares(const window_shell::AppHandle& app);
std::expected<void, std::string> copy_share_link(const window_shell::AppHandle& app, const std::string& id);
// Hands the url to the system opener (xdg-open with the url as its one argument).
std::expected<void, std::string> open_share_link(const window_shell::AppHandle& app, const std::string& id);
// Revokes at the service (DELETE); on 204, 404 or 410 removes every receipt of the id,
// saves and emits "shares-changed". Holds an activity lease.
std::expected<void, std::string> delete_share(const window_shell::AppHandle& app, const std::string& id);

}  // namespace quorbit::desktop::sharing
