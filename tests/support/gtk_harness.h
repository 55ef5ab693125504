// A GTK shell for a test, on the X test harness (x_session.h): the program's shared X
// server, a GtkBackend serving pages from memory, and an App whose commands the test
// answers. run() runs the real loop on the test's thread until a command quits it, or
// fails the test after a time-out.
//
// Pages reach the back end with raw messages; the helper script page_script() gives
// them call(command, args) and report(value), the latter ending the run with the value.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "desktop/window_shell/app.h"
#include "desktop/window_shell/gtk/gtk_backend.h"
#include "tests/support/command_output.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::testing {

using namespace quorbit::desktop::window_shell;
namespace json = core::json;

// A script for test pages: the key and label from the address, post() (a message, its
// answer parsed), call() and report().
inline std::string page_script() {
  return R"(<script>
const params = new URLSearchParams(location.hash.slice(1));
const key = params.get("key"), label = params.get("window");
const handler = window.webkit.messageHandlers.quorbit;
async function post(message) { return JSON.parse(await handler.postMessage(message)); }
async function call(command, args) { return post({command, args: args ?? {}, key}); }
async function report(value) { return call("report", {value}); }
</script>)";
}

// Runs a shell command (xdotool, xprop, xclip …); its standard output.
inline std::string shell(const std::string& command) { return test_support::command_output(command); }

// The result of a script in the page of a window, as text ("" when it failed or the
// window has no page). Called from a thread other than the loop's, which runs it.
inline std::string evaluate_in(const window_shell::AppHandle& app, const std::string& label,
                               const std::string& script) {
  auto answer = std::make_shared<std::promise<std::string>>();
  auto result = answer->get_future();
  (void)app.loop().post([app, label, script, answer] {
    auto* gtk = dynamic_cast<GtkBackend*>(&app.backend());
    WebKitWebView* view = gtk ? gtk->web_view(label) : nullptr;
    if (!view) return answer->set_value("");
    auto* holder = new std::shared_ptr<std::promise<std::string>>(answer);
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          auto* promise = static_cast<std::shared_ptr<std::promise<std::string>>*>(data);
          std::string text;
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr)) {
            gchar* s = jsc_value_to_string(value);
            text = s ? s : "";
            g_free(s);
            g_object_unref(value);
          }
          (*promise)->set_value(text);
          delete promise;
        },
        holder);
  });
  return result.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? result.get() : "";
}

class GtkHarness {
 public:
  using Command = std::function<bool(const window_shell::AppHandle&, IpcRequest&)>;

  explicit GtkHarness(GtkBackend::Options options = {}) {
    test_support::shared_x_server();
    static const bool opened = GtkBackend::open_display();
    EXPECT_TRUE(opened);
    if (!options.assets) options.assets = assets;
    auto b = std::make_unique<GtkBackend>(std::move(options));
    backend = b.get();
    app = std::make_unique<App>(std::move(b));
    app->set_command_handler([this](const window_shell::AppHandle& a, IpcRequest& r) {
      if (r.command == "report") {
        reports[r.window] = r.args.contains("value") ? r.args["value"] : json::Value();
        r.reply.send(Answer::result(nullptr));
        if (until && until(a)) a.force_exit(0);
        return true;
      }
      auto it = commands.find(r.command);
      if (it == commands.end()) return false;
      return it->second(a, r);
    });
  }

  // The page at "index.html" (and others by path).
  void page(std::string path, std::string body) { assets->add(std::move(path), page_script() + body); }

  // Runs the loop: at ready, ready_step; ends when a report makes until() true (by
  // default the first report), or after the time-out (a failure).
  int run(std::function<void(const window_shell::AppHandle&)> ready_step,
          std::chrono::seconds timeout = std::chrono::seconds(30)) {
    if (!until) until = [](const window_shell::AppHandle&) { return true; };
    app->on_run_event([ready_step](const window_shell::AppHandle& a, RunEvent& e) {
      if (e.kind == RunEvent::Kind::ready) ready_step(a);
    });
    EXPECT_TRUE(app->start());
    auto handle = app->handle();
    auto timed_out = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread watchdog([handle, timeout, timed_out, done] {
      auto deadline = std::chrono::steady_clock::now() + timeout;
      while (!*done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!*done) {
        *timed_out = true;
        handle.force_exit(99);
      }
    });
    int code = app->run();
    *done = true;
    watchdog.join();
    EXPECT_FALSE(*timed_out) << "the pages did not report in time";
    return code;
  }

  std::shared_ptr<MapAssets> assets = std::make_shared<MapAssets>();
  GtkBackend* backend = nullptr;
  std::unique_ptr<App> app;
  std::map<std::string, Command> commands;
  std::map<std::string, json::Value> reports;                 // by window label, the last report
  std::function<bool(const window_shell::AppHandle&)> until;  // after each report: end the run?
};

}  // namespace quorbit::desktop::testing
