// Shortcut health. See health.h.
#include "desktop/shortcuts/health.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/platform/session.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/shortcuts.h"
#include "desktop/shortcuts/shortcuts.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::shortcuts {

namespace json = core::json;
namespace fs = std::filesystem;
namespace {

const platform::Shell& shell_of(const window_shell::AppHandle& app) { return app.state<platform::Shell>(); }

// The names of the problems' actions, sorted by bytes, without repeats.
std::vector<std::string> key_set(const std::vector<Problem>& problems) {
  std::vector<std::string> keys;
  for (const auto& p : problems) keys.emplace_back(platform::hotkey_action_name(p.action));
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

std::string notice_text(const std::vector<std::string>& keys) {
  json::Value array = json::Value::array();
  for (const auto& k : keys) array.push_back(k);
  return array.dump();
}

void remember_notice(const fs::path& file, const std::vector<std::string>& keys) {
  if (!file.has_parent_path()) {
    std::fprintf(stderr, "shortcut notice not remembered: The shortcut notice has no folder.\n");
    return;
  }
  if (auto made = core::files::create_private_folders(file.parent_path()); !made) {
    std::fprintf(stderr, "shortcut notice not remembered: %s\n", made.error().message.c_str());
    return;
  }
  if (auto written = core::files::atomic_replace(file, notice_text(keys)); !written)
    std::fprintf(stderr, "shortcut notice not remembered: %s\n", written.error().message.c_str());
}

}  // namespace

Problem Problem::make(const window_shell::AppHandle& app, platform::HotkeyAction action,
                      const core::settings::HotKeyBinding& binding, std::string message) {
  return {action, binding, std::move(message), shell_of(app).shortcuts->hotkey_failure_help(binding.display_string())};
}

json::Value Problem::to_json() const {
  json::Value out = json::Value::object();
  out["action"] = std::string(platform::hotkey_action_name(action));
  out["binding"] = binding.to_page();
  out["message"] = message;
  out["help"] = help ? json::Value(*help) : json::Value();
  return out;
}

void to_json(json::Value& out, const Problem& problem) { out = problem.to_json(); }

json::Value problems_json(const std::vector<Problem>& problems) {
  json::Value out = json::Value::array();
  for (const auto& p : problems) out.push_back(p.to_json());
  return out;
}

std::vector<Problem> ShortcutHealth::problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

bool ShortcutHealth::swap(std::vector<Problem> problems) {
  std::lock_guard lock(mutex_);
  bool was_empty = problems_.empty();
  problems_ = std::move(problems);
  return was_empty;
}

bool ShortcutHealth::empty() const {
  std::lock_guard lock(mutex_);
  return problems_.empty();
}

void replace(const window_shell::AppHandle& app, std::vector<Problem> problems) {
  auto payload = problems_json(problems);
  app.state<ShortcutHealth>().swap(std::move(problems));
  window_shell::AppHandle(app).emit("shortcut-problems-changed", payload);
}

void clear(const window_shell::AppHandle& app) {
  if (!app.state<ShortcutHealth>().empty()) replace(app, {});
}

bool announce(const window_shell::AppHandle& app, const std::vector<Problem>& problems) {
  for (const auto& p : problems)
    std::fprintf(stderr, "could not register %s: %s\n", std::string(platform::hotkey_action_name(p.action)).c_str(),
                 p.message.c_str());
  replace(app, problems);
  if (problems.empty()) return true;

  platform::Notice notice;
  notice.title = problems.size() == 1 ? std::string("A Quorbit shortcut is unavailable")
                                      : fmt::format("{} Quorbit shortcuts are unavailable", problems.size());
  const auto& help = problems.front().help;
  notice.body = help ? *help : std::string("Another app may be using it. Choose a different shortcut in Settings.");
  notice.actions.push_back({"settings", "Open Settings"});
  if (help) notice.actions.push_back({"system", "Keyboard settings"});

  auto shown = shell_of(app).session->notify(app, notice);
  if (!shown) {
    std::fprintf(stderr, "shortcut notice not shown: %s\n", shown.error().display().c_str());
    return false;
  }
  // Wait for the choice on the blocking pool: the notification may stay up for long.
  auto choice = std::make_shared<std::future<std::optional<std::string>>>(std::move(*shown));
  (void)core::blocking_pool().post([app, choice] {
    std::optional<std::string> chosen;
    try {
      chosen = choice->get();
    } catch (...) {
      return;  // the receiver closed
    }
    if (chosen == "system") {
      if (auto opened = shell_of(app).shortcuts->open_hotkey_settings(app); !opened)
        std::fprintf(stderr, "could not open keyboard settings: %s\n", opened.error().display().c_str());
    } else if (chosen == "settings") {
      open_shortcut_settings(app);
    }
  });
  return true;
}

std::vector<std::string> read_notice(const fs::path& file) {
  auto text = core::files::read_file(file, 64 * 1024);
  if (!text) return {};
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> keys;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return {};
    keys.push_back(item.get<std::string>());
  }
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

void report_at_launch(const window_shell::AppHandle& app, const std::vector<Problem>& problems,
                      const std::optional<fs::path>& notice_file) {
  auto keys = key_set(problems);
  if (keys.empty() && notice_file) {
    std::error_code ec;
    fs::remove(*notice_file, ec);
    if (ec) std::fprintf(stderr, "shortcut notice not cleared: %s\n", ec.message().c_str());
  }
  if (announce(app, problems)) return;
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return;
  auto onboarding = settings->needs_onboarding();
  if (!onboarding || *onboarding) return;  // setup lists the problems itself
  auto previous = notice_file ? read_notice(*notice_file) : std::vector<std::string>{};
  if (keys.empty() || keys == previous) return;
  open_shortcut_settings(app);
  if (notice_file) remember_notice(*notice_file, keys);
}

void open_shortcut_settings(const window_shell::AppHandle& app) {
  (void)app.run_on_main([app] {
    if (!app.window("settings")) {
      windows::open_on_shortcuts.store(true);
      windows::show_window_from_event(app, "settings");
      return;
    }
    windows::show_window_from_event(app, "settings");
    window_shell::AppHandle(app).emit_to("settings", "settings-navigate", json::Value("shortcuts"));
  });
}

std::vector<Problem> shortcut_problems(const ShortcutHealth& health) { return health.problems(); }

std::expected<std::vector<Problem>, std::string> retry_shortcuts(const window_shell::AppHandle& app) {
  auto snapshot = app.state<core::settings::SettingsState>().snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);
  auto problems = register_available_shortcuts(app, *snapshot);
  replace(app, problems);
  return problems;
}

std::expected<void, std::string> open_hotkey_settings(const window_shell::AppHandle& app) {
  if (auto opened = shell_of(app).shortcuts->open_hotkey_settings(app); !opened)
    return std::unexpected(opened.error().display());
  return {};
}

}  // namespace quorbit::desktop::shortcuts
