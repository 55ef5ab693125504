// The settings commands of the settings and setup pages, over the settings state and
// its change service (core/settings/changes.h), which start-up manages as
// SettingChanges with the follow-up hooks of this program filled in.
//
//   | command                          | answers                                             |
//   |----------------------------------|-----------------------------------------------------|
//   | get_settings                     | the snapshot, launch_at_login read from the platform |
//   | set_setting(key, value)          | the snapshot after the change; "settings-changed"   |
//   | choose_screenshot_save_directory | the snapshot after the choice, or null (cancelled); |
//   |                                  | "settings-changed" after a choice                   |
//   | get_preview_displays             | the platform's displays                             |
//   | app_info                         | {"version", "default_save_directory" (or null)}     |
//
// Threading: get_settings, set_setting, get_preview_displays and app_info run on the
// main thread; choose_screenshot_save_directory runs on a worker and opens its dialog
// from the blocking pool.
#pragma once

#include <expected>
#include <string>

#include "core/json/json.h"
#include "core/settings/changes.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::settings {

using Answer = std::expected<core::json::Value, std::string>;

Answer get_settings(core::settings::SettingChanges& changes);
Answer set_setting(core::settings::SettingChanges& changes, const std::string& key, const core::json::Value& value);
Answer choose_screenshot_save_directory(const window_shell::AppHandle& app, const std::string& window);
Answer get_preview_displays(const window_shell::AppHandle& app);
core::json::Value app_info(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::settings
