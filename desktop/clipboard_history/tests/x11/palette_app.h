// The program's clipboard palette on the test's X server (openbox managing it): the GTK
// shell serving the embedded front end, the real command table, the Linux platform and
// the clipboard history over a data folder of its own; and a GTK text field in a program
// of its own to paste into. Shared by the palette's X11 tests and its benchmark.
//
// `run` runs the GTK loop on the calling thread (the process's main thread) and the
// test's steps on a thread of their own, as the shortcut and the pages' commands reach
// the palette; the loop ends when the steps return.
#pragma once

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/snapshot.h"
#include "desktop/app/commands.h"
#include "desktop/app/lifecycle.h"
#include "desktop/app/linux_platform.h"
#include "desktop/clipboard_history/commands.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/clipboard_history/monitor.h"
#include "desktop/clipboard_history/tests/monitor_waits.h"
#include "desktop/clipboard_palette/palette.h"
#include "desktop/dispatch/dispatcher.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/embedded_assets.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"
// Xlib after the headers its macros (Status) break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace quorbit::desktop::testing {

namespace fs = std::filesystem;

// quorbit-fake-text-field: a window with one text field, its output read on a thread.
class TextField {
 public:
  explicit TextField(const std::string& title, const std::string& display = test_support::shared_x_server().display())
      : child_({QUORBIT_BINARY_DIR "/tests/fakes/text_field/quorbit-fake-text-field", "--title", title}, display,
               true) {
    reader_ = std::thread([this] {
      std::string line;
      while (child_.read_line(line)) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        changed_.notify_all();
      }
    });
  }
  ~TextField() {
    child_.stop();
    reader_.join();
  }

  pid_t pid() const { return child_.pid(); }
  bool ready(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return wait([](const std::vector<std::string>& lines) { return !lines.empty() && lines.front() == "ready"; },
                limit);
  }
  // The field's text after its last change; empty before any.
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_of(lines_);
  }
  std::size_t changes() {
    std::lock_guard lock(mutex_);
    return lines_.empty() ? 0 : lines_.size() - 1;
  }
  // Waits until the field's text is `text`.
  bool shows(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return wait([&](const std::vector<std::string>& lines) { return text_of(lines) == text; }, limit);
  }
  // Waits for a change after the first `seen` ones.
  bool changed_after(std::size_t seen, std::chrono::milliseconds limit) {
    return wait([&](const std::vector<std::string>& lines) { return lines.size() > seen + 1; }, limit);
  }

 private:
  static std::string text_of(const std::vector<std::string>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->rfind("text ", 0) == 0) return it->substr(5);
    return {};
  }
  bool wait(const std::function<bool(const std::vector<std::string>&)>& done, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(lines_); });
  }

  test_support::Child child_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;  // under mutex_: "ready", then "text …" lines
  std::thread reader_;
};

class PaletteApp {
 public:
  // `options`: the shell's, the embedded front end as its assets.
  explicit PaletteApp(GtkBackend::Options options = {})
      : home_(fs::temp_directory_path() / ("quorbit-palette-x11-" + std::to_string(::getpid()))), harness_([&] {
          options.assets = std::make_shared<EmbeddedAssets>();
          return std::move(options);
        }()) {
    fs::remove_all(home_);
    fs::create_directories(home_);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    auto app = harness_.app->handle();
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    app.manage(history);
    harness_.app->set_command_handler([dispatcher = dispatcher](const window_shell::AppHandle& a, IpcRequest& r) {
      return dispatcher->dispatch(a, r);
    });
    // The program's window handler: the palette's loss of the keyboard reaches it.
    harness_.app->on_window_event(app::on_window_event);
  }
  ~PaletteApp() {
    history->stop_monitor();
    fs::remove_all(home_);
  }

  // The store's folder ($XDG_DATA_HOME/quorbit/ClipboardHistory), to fill before run.
  fs::path store_folder() const { return home_ / "data" / "quorbit" / "ClipboardHistory"; }
  fs::path staging_folder() const { return home_ / "runtime" / "quorbit-clipboard"; }

  // Starts the history and builds the palette, then runs steps(app) on a thread of
  // their own; the loop ends when they return.
  void run(std::function<void(const window_shell::AppHandle&)> steps,
           std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::thread worker;
    harness_.run(
        [&](const window_shell::AppHandle& app) {
          platform->session->handle_run_event(app, RunEvent{RunEvent::Kind::ready});
          clipboard_history::start(app, core::settings::Settings{});
          clipboard_palette::prewarm(app);
          worker = std::thread([this, app, &steps] {
            steps(app);
            platform::post_to_main(app, [this, app](platform::MainThreadToken) {
              platform->session->handle_run_event(app, RunEvent{RunEvent::Kind::exit});  // lets go of the application
              app.force_exit(0);
            });
          });
        },
        timeout);
    if (worker.joinable()) worker.join();
  }

  // The result of a script in the palette's page, as text ("" when it failed).
  static std::string evaluate(const window_shell::AppHandle& app, const std::string& script) {
    return evaluate_in(app, std::string(clipboard_palette::label), script);
  }

  // The previews the history lists, newest first (the query command's answer).
  static std::vector<std::string> previews(const window_shell::AppHandle& app) {
    auto page = clipboard_history::clipboard_history_query(app, "", "all", 100);
    if (!page) return {page.error()};
    std::vector<std::string> out;
    for (const auto& e : (*page)["entries"]) out.push_back(e["preview"].get<std::string>());
    return out;
  }

  // Whether the palette is on the screen, the active window, and its page lists `rows`
  // entries.
  static bool palette_shows(const window_shell::AppHandle& app, std::size_t rows) {
    return on_screen(app) &&
           platform_of(app).palette_panel->palette_window_is_key_on_active_space(app, clipboard_palette::label) &&
           evaluate(app, "document.querySelectorAll('.tm-clip-row').length") == std::to_string(rows);
  }
  static platform::LinuxPlatform& platform_of(const window_shell::AppHandle& app) {
    return dynamic_cast<platform::LinuxPlatform&>(*app.state<platform::Shell>().platform);
  }

  // The palette's X window, 0 before it is realized.
  static platform::Result<unsigned long> xid(const window_shell::AppHandle& app) {
    return platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<unsigned long> {
      auto* gtk = dynamic_cast<GtkBackend*>(&app.backend());
      GtkWindow* window = gtk ? gtk->native_window(std::string(clipboard_palette::label)) : nullptr;
      GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
      return gdk ? GDK_WINDOW_XID(gdk) : 0ul;
    });
  }

  // Whether the palette is on the screen as a user sees it: mapped by the window manager
  // (a hidden palette waits unmanaged, off the screen) and no longer veiled while its
  // page draws (neither transparent nor cut to one pixel).
  static bool on_screen(const window_shell::AppHandle& app) {
    auto xid = PaletteApp::xid(app);
    if (!xid || *xid == 0) return false;
    Display* d = XOpenDisplay(test_support::shared_x_server().display().c_str());
    if (!d) return false;
    XWindowAttributes a{};
    bool shown = XGetWindowAttributes(d, *xid, &a) && a.map_state == IsViewable && !a.override_redirect;
    int count = 0, ordering = 0;
    XRectangle* rects = shown ? XShapeGetRectangles(d, *xid, ShapeBounding, &count, &ordering) : nullptr;
    shown = shown && count > 0 && (count > 1 || rects[0].width > 1 || rects[0].height > 1);
    if (rects) XFree(rects);
    // Nor wholly transparent (the veil under a compositor).
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* opacity = nullptr;
    if (shown &&
        XGetWindowProperty(d, *xid, XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &n, &after, &opacity) == Success &&
        opacity) {
      shown = n == 0 || *reinterpret_cast<unsigned long*>(opacity) != 0;
      XFree(opacity);
    }
    XCloseDisplay(d);
    return shown;
  }

  // Whether the program with this process id has the active window.
  static bool in_front(const window_shell::AppHandle& app, pid_t pid) {
    auto focus = platform_of(app).applications->keyboard_focus_application();
    return focus && focus->pid == pid;
  }

  // Sets the application paste-back types into, as a showing of the palette does.
  static void set_paste_target(const window_shell::AppHandle& app, platform::ForegroundApplication target) {
    auto& state = app.state<clipboard_palette::PaletteState>();
    std::lock_guard lock(state.mutex);
    state.target = std::move(target);
  }

  // A command as the palette's page sends it: dispatched on the main thread; the answer
  // arrives when the command is done.
  std::future<Answer> invoke(const window_shell::AppHandle& app, std::string command, core::json::Value args) {
    auto answered = std::make_shared<std::promise<Answer>>();
    auto answer = answered->get_future();
    platform::post_to_main(app, [app, dispatcher = dispatcher, command = std::move(command), args = std::move(args),
                                 answered](platform::MainThreadToken) mutable {
      IpcRequest request{std::move(command),
                         std::move(args),
                         std::string(clipboard_palette::label),
                         "page",
                         app.page_key(),
                         Reply("palette", [answered](Answer a) { answered->set_value(std::move(a)); })};
      if (!dispatcher->dispatch(app, request)) request.reply.send(Answer::failure("not found"));
    });
    return answer;
  }

  std::shared_ptr<platform::LinuxPlatform> platform = std::make_shared<platform::LinuxPlatform>();
  std::shared_ptr<clipboard_history::ClipboardHistory> history =
      std::make_shared<clipboard_history::ClipboardHistory>();
  std::shared_ptr<dispatch::Dispatcher> dispatcher = std::make_shared<dispatch::Dispatcher>(app::command_table());

 private:
  fs::path home_;
  GtkHarness harness_;
};

}  // namespace quorbit::desktop::testing
