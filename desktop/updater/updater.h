// The update bridge on Linux. Quorbit installs no updates of its own here: the program
// comes from the system's packages, so the bridge always reports that updates are
// unavailable, and nothing is ever downloaded or run.
//
// UpdateStatus (get_update_status, "update-status-changed"), keys in this order:
//   {"available": false, "canCheck": false, "automaticallyChecks": false,
//    "automaticallyDownloads": false, "reason": "Updates are not configured for this
//    build.", "notice": {"version": null, "ready": false}}
//
//   | command                | answers                                               |
//   |------------------------|-------------------------------------------------------|
//   | get_update_status      | the status above                                      |
//   | check_for_updates      | the reason as its error                               |
//   | set_update_preferences | "Enable automatic update checks before automatic      |
//   |  (automaticallyChecks, |  downloads." for downloads without checks; else the    |
//   |  automaticallyDownloads)| reason as its error; nothing changes                 |
//
// Threading: any thread; there is no state.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace quorbit::desktop::updater {

inline constexpr std::string_view unavailable_reason = "Updates are not configured for this build.";

core::json::Value update_notice();
core::json::Value update_status();

std::expected<core::json::Value, std::string> get_update_status();
std::expected<void, std::string> check_for_updates();
std::expected<core::json::Value, std::string> set_update_preferences(bool automatically_checks,
                                                                     bool automatically_downloads);

}  // namespace quorbit::desktop::updater
