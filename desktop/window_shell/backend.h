// The seam between the window shell and what shows its windows: the headless backend
// (pages served on 127.0.0.1, reached from a browser) or the GTK backend (WebKitGTK web
// views). The shell keeps windows, listeners, states and the routing of requests; a
// backend only shows windows, carries requests in and messages out, and runs the loop.
//
// Threading: every method is called on the main thread except deliver(), which any
// thread may call.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "desktop/window_shell/clipboard.h"
#include "desktop/window_shell/dialogs.h"
#include "desktop/window_shell/window.h"

namespace quorbit::desktop::window_shell {

class MainLoop;
class BackendHost;
class GtkBackend;  // gtk/gtk_backend.h

class Backend {
 public:
  virtual ~Backend() = default;

  // Called once before any window exists. The host takes requests and page events.
  virtual std::expected<void, ShellError> start(BackendHost& host) = 0;
  virtual std::expected<void, ShellError> create_window(const WindowSpec& spec) = 0;
  virtual void set_visible(std::string_view label, bool visible) = 0;
  virtual void set_maximized(std::string_view label, bool maximized) = 0;
  virtual void minimize(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  virtual void destroy_window(std::string_view label) = 0;
  // Begins a move drag of the window under the pointer (the page's drag region was
  // pressed); nothing where there is no window system.
  virtual void start_dragging(std::string_view label) { (void)label; }
  // The paths of the files last dropped on the window, handed over once: the web view
  // keeps them from its page. None where there is no window system.
  virtual std::vector<std::string> take_dropped_files(std::string_view label) {
    (void)label;
    return {};
  }
  // Sends one event message (JSON text) to a page.
  virtual void deliver(const std::string& page, const std::string& message) = 0;
  // Runs the event loop until it quits; returns the exit code.
  virtual int run(MainLoop& loop) = 0;
  // Ends whatever the backend runs (servers, streams) after the loop has ended.
  virtual void stop() = 0;
  // Where a person or a test opens a window's page; empty when the backend shows it.
  virtual std::string page_address(std::string_view label) const = 0;
  // The back end's dialogs and clipboard (dialogs.h, clipboard.h); any thread. Without a
  // display: the headless dialogs and one clipboard in memory for the process.
  virtual Dialogs& dialogs();
  virtual Clipboard& clipboard();
  // This backend when it is the GTK one (its windows are GTK windows a native view may
  // reach into), else null; any thread.
  virtual GtkBackend* gtk() { return nullptr; }
};

}  // namespace quorbit::desktop::window_shell
