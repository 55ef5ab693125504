// quorbit-e2e-host: the real window shell, dispatcher and embedded front end in headless
// mode, with a few commands for the browser tests to call. Prints one line per window:
//   window <label> <address>
// and runs until its standard input closes or it gets SIGTERM.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "core/settings/json_store.h"
#include "core/settings/keys.h"
#include "core/settings/snapshot.h"
#include "desktop/dispatch/dispatcher.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/embedded_assets.h"
#include "desktop/window_shell/headless/headless_backend.h"

using namespace quorbit::desktop;
namespace json = quorbit::core::json;
namespace settings = quorbit::core::settings;

namespace {

// The settings record the back end sends to pages: of a fresh settings file, or of one
// where every kind of value is set (bindings, texts, lists, break reminders).
json::Value settings_record(bool filled) {
  settings::JsonStore store;
  if (filled) {
    settings::set_capture_region_hot_key(store, settings::HotKeyBinding::make(18, settings::kControl, "1"));
    settings::set_clipboard_history_hot_key(store, std::nullopt);
    settings::set_preview_display_id(store, std::string("display:0"));
    settings::set_dictation_microphone_id(store, std::string("alsa_input.usb-mic"));
    settings::set_screenshot_save_directory(store, std::string("/home/user/Pictures"));
    settings::set_voice_command_phrases(store, {{"grab the window", "window"}});
    settings::set_dictation_vocabulary(store, {"Quorbit"});
    settings::set_dictation_replacements(store, {{"r1", "at sign", "@"}});
    settings::set_clipboard_history_excluded_apps(store, {"org.keepassxc.KeePassXC"});
    settings::set_copy_colors_as(store, "rgb");
    settings::set_card_auto_close_seconds(store, 10);
    settings::set_vision_model(store, "apple-intelligence");
    settings::set_vision_reasoning_effort(store, "high");
    auto breaks = settings::break_reminders(store);
    breaks.eyes_enabled = true;
    breaks.eye_interval_minutes = 25;
    (void)settings::set_break_reminders(store, breaks);
  }
  return settings::Settings::read(store).to_json();
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  auto backend = std::make_unique<window_shell::HeadlessBackend>(
      window_shell::HeadlessBackend::Options{std::make_shared<window_shell::EmbeddedAssets>()});
  window_shell::App app(std::move(backend));
  // The test commands answer every page the host shows.
  const dispatch::Callers pages{"*"};
  dispatch::CommandTable table;
  table.sync(
      "e2e_echo", pages, [](const json::Value& v) { return v; }, dispatch::Arg<json::Value>{"value"});
  table.sync("e2e_fail", pages,
             []() -> std::expected<void, std::string> { return std::unexpected("  The test folder is gone.  "); });
  table.sync(
      "e2e_emit_to", pages,
      [](const window_shell::AppHandle& a, const std::string& label, const std::string& event, const json::Value& p) {
        window_shell::AppHandle(a).emit_to(label, event, p);
      },
      dispatch::App{}, dispatch::Arg<std::string>{"label"}, dispatch::Arg<std::string>{"event"},
      dispatch::Arg<json::Value>{"payload"});
  table.sync("e2e_settings", pages, settings_record, dispatch::Arg<bool>{"filled"});
  auto dispatcher = std::make_shared<dispatch::Dispatcher>(std::move(table));
  app.set_command_handler([dispatcher](const window_shell::AppHandle& a, window_shell::IpcRequest& r) {
    return dispatcher->dispatch(a, r);
  });
  if (auto started = app.start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return 101;
  }
  auto handle = app.handle();
  app.on_run_event([](const window_shell::AppHandle& a, window_shell::RunEvent& e) {
    if (e.kind != window_shell::RunEvent::Kind::ready) return;
    for (std::string surface : {"library", "settings", "voice-overlay", "pinned", "editor"}) {
      (void)a.create_window(
          {.label = surface, .url = "index.html?surface=" + surface + (surface == "pinned" ? "&id=abc" : "")});
      std::printf("window %s %s\n", surface.c_str(), a.page_address(surface).c_str());
    }
    std::fflush(stdout);
  });
  std::thread([handle] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    handle.force_exit(0);
  }).detach();
  static window_shell::AppHandle* exit_handle = nullptr;
  exit_handle = &handle;
  std::signal(SIGTERM, [](int) { exit_handle->force_exit(0); });
  return app.run();
}
