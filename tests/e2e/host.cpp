// quorbit-e2e-host: the real window shell, dispatcher and embedded front end in headless
// mode, with a few commands for the browser tests to call. Prints one line per window:
//   window <label> <address>
// and runs until its standard input closes or it gets SIGTERM.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "desktop/dispatch/dispatcher.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/embedded_assets.h"
#include "desktop/window_shell/headless/headless_backend.h"

using namespace quorbit::desktop;
namespace json = quorbit::core::json;

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  auto backend = std::make_unique<window_shell::HeadlessBackend>(
      window_shell::HeadlessBackend::Options{std::make_shared<window_shell::EmbeddedAssets>()});
  window_shell::App app(std::move(backend));
  dispatch::CommandTable table;
  table.sync(
      "e2e_echo", [](const json::Value& v) { return v; }, dispatch::Arg<json::Value>{"value"});
  table.sync("e2e_fail",
             []() -> std::expected<void, std::string> { return std::unexpected("  The test folder is gone.  "); });
  table.sync(
      "e2e_emit_to",
      [](const window_shell::AppHandle& a, const std::string& label, const std::string& event, const json::Value& p) {
        window_shell::AppHandle(a).emit_to(label, event, p);
      },
      dispatch::App{}, dispatch::Arg<std::string>{"label"}, dispatch::Arg<std::string>{"event"},
      dispatch::Arg<json::Value>{"payload"});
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
