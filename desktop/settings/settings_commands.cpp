// The settings commands. See settings_commands.h.
#include "desktop/settings/settings_commands.h"

#include <filesystem>

#include <fmt/format.h>

#include "core/settings/state.h"
#include "desktop/dispatch/chooser.h"
#include "desktop/files/export_files.h"
#include "desktop/platform/preview_cards.h"
#include "desktop/platform/programs.h"
#include "desktop/platform/shell.h"
#include "desktop/records/product.h"

namespace quorbit::desktop::settings {

namespace fs = std::filesystem;
using core::settings::SettingsState;

namespace {

Answer snapshot_answer(const core::settings::SettingsResult<core::settings::Settings>& result) {
  if (!result) return std::unexpected(result.error().message);
  return result->to_json();
}

}  // namespace

Answer get_settings(core::settings::SettingChanges& changes) { return snapshot_answer(changes.get_settings()); }

Answer set_setting(core::settings::SettingChanges& changes, const std::string& key, const core::json::Value& value) {
  return snapshot_answer(changes.set_setting(key, value));
}

Answer choose_screenshot_save_directory(const window_shell::AppHandle& app, const std::string& window) {
  auto state = app.try_state<SettingsState>();
  if (!state) return std::unexpected(std::string(core::settings::kUnavailable));
  auto snapshot = state->shared_snapshot();
  std::expected<std::optional<fs::path>, std::string> configured = std::optional<fs::path>();
  if (!snapshot)
    configured = std::unexpected(snapshot.error().message);
  else if ((*snapshot)->screenshot_save_directory)
    configured = std::optional<fs::path>(*(*snapshot)->screenshot_save_directory);
  auto shell = app.state<platform::Shell>().programs;
  auto current = export_files::save_directory(configured, [&]() -> std::expected<fs::path, std::string> {
    auto folder = shell->default_screenshot_directory(app);
    if (!folder) return std::unexpected(folder.error().display());
    return fs::path(*folder);
  });

  // The chooser starts in the save folder when it exists; otherwise (a configured folder
  // that went away, no usable default) at the dialog's own place, without complaint:
  // the person is about to choose another folder anyway.
  auto chosen = dispatch::on_blocking_pool([&]() -> dispatch::StepResult<std::optional<fs::path>> {
    auto request = dispatch::ChooserRequest::folder("Choose Screenshot Save Folder", window);
    std::error_code ec;
    if (current && fs::is_directory(*current, ec)) request.start_folder = *current;
    return dispatch::shell_chooser(app)(request);
  });
  if (!chosen) return std::unexpected(chosen.error());
  auto applied = core::settings::apply_chosen_directory(*state, *chosen);
  if (!applied) return std::unexpected(applied.error().message);
  if (!*applied) return core::json::Value(nullptr);  // cancelled: no change, no event
  core::json::Value json = (*applied)->to_json();
  app.events().emit("settings-changed", json);
  return json;
}

Answer get_preview_displays(const window_shell::AppHandle& app) {
  auto displays = app.state<platform::Shell>().preview_cards->preview_displays(app);
  if (!displays) return std::unexpected(displays.error().display());
  core::json::Value out = core::json::Value::array();
  for (const auto& display : *displays) out.push_back(display);
  return out;
}

core::json::Value app_info(const window_shell::AppHandle& app) {
  core::json::Value info = core::json::Value::object();
  info["version"] = std::string(records::version);
  auto folder = app.state<platform::Shell>().programs->default_screenshot_directory(app);
  // The answer is written with invalid UTF-8 replaced by U+FFFD, so a folder name that
  // is not UTF-8 still reaches the page.
  info["default_save_directory"] = folder ? core::json::Value(*folder) : core::json::Value(nullptr);
  return info;
}

}  // namespace quorbit::desktop::settings
