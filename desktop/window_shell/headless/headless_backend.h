// The headless backend: windows without a display. Each window's page is served on
// 127.0.0.1 at a random port and opened in a browser; the page reaches the back end over
// the same origin:
//
//   GET  /<file>                      the embedded front end ("/" is index.html)
//   POST /shell/ipc/<command>         a request; headers X-Quorbit-Key (the window's key),
//                                     X-Quorbit-Window, X-Quorbit-Page; body the JSON
//                                     argument object. Answer: 200 with the JSON result (or
//                                     the raw bytes, X-Quorbit-Answer: bytes), 422 with the
//                                     failure value (a JSON string), 403 without a window's
//                                     key or with another window's label.
//   GET  /shell/asset?key=&path=       a local file the scope allows (byte ranges served)
//   *    /quorbit-video/<path>         the "quorbit-video" scheme (quorbit-video://localhost/
//                                     <path>), answered by its registered handler
//   GET  /shell/events?key=&window=&page=
//                                     the page's event stream (server-sent events, one
//                                     "data:" line per message of listeners.h)
//
// Each window's page has a key of its own, which the shell issues with the page's address:
// the HMAC-SHA256 of the window's label under the run's key, as hexadecimal. A request's
// window is the one whose key it carries; the label it names must be that window's, so a
// page holding one window's address can act as that window and no other. The run's key
// itself never leaves the program. A page's address carries its window label and key in
// the fragment, which a browser never sends to the server:
// /index.html?surface=library#window=library&key=….
//
// Threading: the server runs its own threads; requests are handed to the host, which
// routes them on the main thread. deliver() may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/time/time.h"
#include "desktop/window_shell/assets.h"
#include "desktop/window_shell/backend.h"

namespace httplib {
class Server;
}

namespace quorbit::desktop::window_shell {

class HeadlessBackend final : public Backend {
 public:
  struct Options {
    std::shared_ptr<const AssetSource> assets;  // the front end; none serves nothing
    int port = 0;                               // 0: a random free port
    // Local files pages may load by path (GET /shell/asset?key=&path=); none when empty.
    std::function<LocalFile(std::string_view path)> local_files{};
    // Told of every window made, with its page's address (a program without a display
    // prints it, for its user to open); called on the thread that makes the window.
    std::function<void(std::string_view label, const std::string& address)> window_made{};
    // What the backend's own waits run on (its page server's start).
    std::shared_ptr<core::Clock> clock = core::shared_system_clock();
  };
  explicit HeadlessBackend(Options options);
  ~HeadlessBackend() override;

  // The port the server listens on; valid after start().
  int port() const { return port_; }

  std::expected<void, ShellError> start(BackendHost& host) override;
  std::expected<void, ShellError> create_window(const WindowSpec& spec) override;
  void set_visible(std::string_view, bool) override {}
  void set_maximized(std::string_view, bool) override {}
  void minimize(std::string_view) override {}
  void focus(std::string_view) override {}
  void destroy_window(std::string_view label) override;
  void deliver(const std::string& page, const std::string& message) override;
  int run(MainLoop& loop) override;
  void stop() override;
  std::string page_address(std::string_view label) const override;

 private:
  struct Stream {
    std::deque<std::string> messages;  // waiting to be written
    bool attached = false;             // an event stream is connected
  };
  void install_routes();
  // The key the page of the window `label` carries.
  std::string window_key(std::string_view label) const;
  // The label of the window whose key this is; empty for none. Compared in constant
  // time with each window's key.
  std::string window_of(std::string_view key) const;

  Options options_;
  BackendHost* host_ = nullptr;
  std::unique_ptr<httplib::Server> server_;
  std::thread server_thread_;
  int port_ = 0;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::map<std::string, Stream, std::less<>> streams_;    // by page id
  std::map<std::string, std::string, std::less<>> urls_;  // window label -> page and query
  bool stopping_ = false;
};

}  // namespace quorbit::desktop::window_shell
