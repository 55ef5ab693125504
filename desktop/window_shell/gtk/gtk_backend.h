// The GTK backend: every window is a GTK 3 toplevel holding one WebKitGTK web view that
// shows a page of the embedded front end.
//
//   quorbit://localhost/<file>          the embedded front end ("/" is index.html); secure,
//                                       CORS-enabled
//   quorbit://localhost/shell/asset?key=&path=
//                                       a local file the scope allows (403, 404 otherwise)
//   quorbit://localhost/shell/answer/<token>/<part>
//                                       a part of the raw bytes of one answer, once, to
//                                       the view whose page asked for them (404 otherwise)
//   quorbit-video://localhost/<path>    CORS-enabled; method, path, headers and body go to
//                                       the host's "quorbit-video" handler on a worker
//                                       thread, its status and headers come back; never a
//                                       top-level document; always "nosniff"
//   http://127.0.0.1:<port>/<path>      the same "quorbit-video" requests for the media
//                                       player, which loads only http(s) and blob
//                                       addresses (http_scheme.h); a path the scheme's
//                                       gate refuses gets 403
//
// A page's address carries its window label, the run's key and the media server's
// origin in the fragment: quorbit://localhost/index.html?surface=library#window=library
// &key=…&media=http%3A%2F%2F127.0.0.1%3A<port> (no "media" when the server could not
// start: pages then keep the scheme's own addresses). Requests arrive
// through the script message handler "quorbit" (window.webkit.messageHandlers.quorbit.
// postMessage({command, args, key}), answered through the promise it returns, whose
// value is the JSON text of one of these, for the page to parse):
//   {"ok": true, "value": …}        a JSON result
//   {"ok": false, "error": "…"}     a failure, the sentence unchanged
//   {"ok": true, "fetch": "/shell/answer/<token>", "parts": n}
//                                   raw bytes, which the page fetches from the page
//                                   scheme in n parts, <token>/0 … <token>/n-1, each once
//                                   (the page gets them joined as a Uint8Array)
// The label is the web view's own, never the page's word; a request is refused before it
// reaches the main loop unless the view shows the page scheme and the key matches.
// Events reach a page as window.__quorbitEvent(message) run in that view.
//
// Navigation: top-level documents stay on the page scheme; a link that opens http(s),
// mailto or tel in a new window goes to the system opener; everything else (other
// navigation, window.open) is refused.
//
// The shell's main loop runs inside GLib's: a post() writes an eventfd that a GLib
// source watches, which drains the loop's queue on the GTK thread (no polling).
//
// Threading: every method is called on the main (GTK) thread except deliver() and
// on_gtk(), which any thread may call.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/time/time.h"
#include "desktop/window_shell/assets.h"
#include "desktop/window_shell/backend.h"
#include "desktop/window_shell/http_scheme.h"

namespace quorbit::desktop::window_shell {

class GtkBackend final : public Backend {
 public:
  struct Options {
    std::shared_ptr<const AssetSource> assets;  // the front end; none serves nothing
    // Local files pages may load by path (quorbit://localhost/shell/asset?key=&path=).
    std::function<LocalFile(std::string_view path)> local_files{};
    // Opens an outside address (http, https, mailto, tel) with the system's opener;
    // xdg-open when empty.
    std::function<void(const std::string& uri)> open_external{};
    // The windows' icon: 32 × 32 RGBA pixels, row by row; none when empty.
    std::string icon_rgba{};
    // Where pages keep their local storage and other site data (the application's data
    // folder, so the editor's remembered styles survive a restart); WebKit's cache goes to
    // $XDG_CACHE_HOME/quorbit. Empty: WebKit's default folders (tests).
    std::string web_data_dir{};
    // The windows whose pages can be loaded again without loss (they keep nothing the
    // back end does not): hidden for page_release_delay, such a window gives up its web
    // view and the memory behind it, keeping its place, size and state, and loads its
    // page anew when next shown. None when empty.
    std::function<bool(std::string_view label)> rebuilds_page{};
    std::chrono::milliseconds page_release_delay{std::chrono::seconds(30)};
    // The windows kept ready between uses whose pages hold nothing of their own (they
    // load what they show from the back end when they load). When the web process has
    // served a page of another window that has gone since (a closed editor, a released
    // library) and now serves only such pages, none of them on a monitor, the backend
    // ends that process: process_renewal_delay after the last such page went, their
    // views are made anew and load their pages in a fresh process. What the pages that
    // went left in the old one (their script heap, compiled code, caches and the freed
    // memory WebKit keeps) goes with it, about 20 MB after an ordinary session. None
    // when empty.
    std::function<bool(std::string_view label)> renews_page{};
    std::chrono::milliseconds process_renewal_delay{std::chrono::seconds(5)};
    // The folder of the modules the web processes load (core/process/install_layout.h);
    // none when empty. They give a web process's code pages back once it has been
    // quiet for code_release_quiet, sampling it every code_release_interval. Shorter
    // than the program's own 30 s: a web process renewed with its kept pages (about
    // 35 s after the last window went) would otherwise hold the code that loading them
    // mapped in for another half minute. A page that draws again after the pause maps
    // its code back in a few milliseconds (bench/palette_on_screen, AfterQuiet).
    std::filesystem::path web_extensions_dir{};
    std::chrono::milliseconds code_release_quiet{std::chrono::seconds(10)};
    std::chrono::milliseconds code_release_interval{std::chrono::seconds(2)};
    // What the backend's own waits run on (its media server's start).
    std::shared_ptr<core::Clock> clock = core::shared_system_clock();
  };

  // Sets what the web process reads from the environment as it starts: without a GPU
  // render node (/dev/dri/renderD*) WebKit would composite every page through software
  // GL (Mesa's llvmpipe), whose buffers, textures and caches are most of the web
  // process's memory; its pages are drawn on the CPU into shared memory instead, which
  // draws the same pixels. A value the user set is kept. Called before other threads
  // read the environment (first thing in the program); open_display calls it too.
  static void prepare_environment();
  // Opens GTK on the display named by DISPLAY; false when none can be opened. Called
  // once, on the thread that becomes the main thread, before a backend is made.
  static bool open_display();
  // The thread that opened GTK on a display (the thread of the process's GTK main loop);
  // none before a display was opened.
  static std::optional<std::thread::id> display_thread();

  explicit GtkBackend(Options options);
  ~GtkBackend() override;

  std::expected<void, ShellError> start(BackendHost& host) override;
  std::expected<void, ShellError> create_window(const WindowSpec& spec) override;
  void set_visible(std::string_view label, bool visible) override;
  void set_maximized(std::string_view label, bool maximized) override;
  void minimize(std::string_view label) override;
  void focus(std::string_view label) override;
  void destroy_window(std::string_view label) override;
  void start_dragging(std::string_view label) override;
  std::vector<std::string> take_dropped_files(std::string_view label) override;
  void deliver(const std::string& page, const std::string& message) override;
  int run(MainLoop& loop) override;
  void stop() override;
  std::string page_address(std::string_view label) const override;
  Dialogs& dialogs() override;
  Clipboard& clipboard() override;
  GtkBackend* gtk() override { return this; }

  // The native window and web view of a label; null when there is none. Main thread.
  GtkWindow* native_window(std::string_view label) const;
  WebKitWebView* web_view(std::string_view label) const;
  // Runs work on the GTK thread at its next turn, after what was queued before; work
  // queued after the loop ended is destroyed unrun. Any thread.
  void on_gtk(std::move_only_function<void()> work);
  // Where the media server answers ("http://127.0.0.1:<port>"); empty when it is not
  // running. Valid after start().
  std::string media_origin() const { return media_server_.origin(); }

  // Raw bytes answered to a page wait here until it fetches them: a script reply's value
  // crosses to the web process as JSON-like data, and a frozen 4K display as Base64 is
  // 44 MB to build, parse and decode, most of the colour picker's wait. They are kept
  // under a token of their own for the page that asked (label and page id) in
  // answer_parts equal parts, each handed out once to that page's view (take_answer),
  // and dropped once every part went, when that page goes (drop_answers) or after
  // answer_hold_limit unfetched. WebKit reads a scheme's answer 8 KB at a time, one
  // message to the page each; parts fetched side by side reach a page sooner than one
  // long answer. Main thread.
  static constexpr std::chrono::seconds answer_hold_limit{10};
  static unsigned answer_parts(std::size_t size) { return size >= (std::size_t{1} << 20) ? 8 : 1; }
  // The token of the bytes; empty when the page has gone or no random source answers.
  std::string hold_answer(std::string_view label, std::string_view page, std::string bytes);
  // The part named "<token>/<part>" when the request comes from the view of the page that
  // asked and the part was not handed out before.
  std::optional<std::string> take_answer(WebKitWebView* view, std::string_view name);
  void drop_answers(std::string_view page);

  struct NativeWindow;  // one window, its view and its page (gtk_backend.cpp)
  // Shows and focuses a window brought forward while its page loaded (see focus);
  // nothing for a window that waits for none.
  void show_loaded(NativeWindow& w);

 private:
  void wake();
  void drain();
  NativeWindow* find(std::string_view label) const;
  // Gives the window a web view that loads its page (at its build, and when it shows
  // again after giving its page up).
  void attach_view(NativeWindow& w);
  // Ends the view of a window that is still hidden (its page goes with it).
  void release_view(NativeWindow& w);
  // Ends the view of a window: its page closes and the view is destroyed.
  void end_view(NativeWindow& w);
  void detach_view(NativeWindow& w);
  // Shows the window, with its page loaded again when it gave it up.
  void show(NativeWindow& w);
  // Notes that a page other than those kept ready has gone from the web process and
  // asks for the process's renewal after the delay (see Options::renews_page).
  void page_gone(const NativeWindow& w);
  void schedule_renewal();
  // Ends the web process and loads the kept pages in a fresh one, when every page it
  // serves is kept ready and off the screen; true when it did, or when nothing remains
  // to wait for.
  bool renew_web_process();
  // Raises the window and gives it the keyboard focus.
  void present(NativeWindow& w);

  Options options_;
  BackendHost* host_ = nullptr;
  MainLoop* loop_ = nullptr;  // set by run()
  int wake_fd_ = -1;          // eventfd written by wake(), watched by the GLib source
  guint wake_source_ = 0;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Clipboard> clipboard_;
  SchemeServer media_server_;

  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;  // main thread only
  bool other_pages_gone_ = false;  // since the web process started (see renews_page)
  guint renewal_source_ = 0;

  struct HeldAnswer {
    std::string label;
    std::string page;
    std::string bytes;
    std::vector<bool> taken;  // by part
    unsigned left = 0;        // parts not handed out yet
    guint expiry = 0;         // the source that drops it unfetched
  };
  std::map<std::string, HeldAnswer, std::less<>> answers_;  // by token; main thread only

  std::mutex mutex_;  // guards the two below
  std::deque<std::move_only_function<void()>> work_;
  bool ended_ = false;
};

}  // namespace quorbit::desktop::window_shell
