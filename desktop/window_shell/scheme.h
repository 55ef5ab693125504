// Custom URL schemes the application answers itself ("quorbit-video"). The shell hands
// every request of a registered scheme to its handler together with a responder; the
// handler returns at once and the responder answers later, from any thread, exactly
// once. A responder dropped without an answer answers 404 with "Cache-Control:
// no-store" and no body, so a request never hangs.
//
// Threading: handlers run on the thread the backend receives the request on (never the
// main thread); a responder may be moved to and used from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbit::desktop::window_shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
  std::string method;  // "GET", "HEAD", "POST", …
  std::string path;    // the address's path below the scheme's host, from its leading "/"
  HeaderList headers;
  std::string body;
  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

struct SchemeResponse {
  int status = 404;
  HeaderList headers;  // sent in this order
  std::string body;
  // The answer of every request that cannot be served.
  static SchemeResponse not_found();
};

class SchemeResponder {
 public:
  using Sink = std::move_only_function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Sink sink);
  SchemeResponder(SchemeResponder&&) noexcept = default;
  SchemeResponder& operator=(SchemeResponder&& other) noexcept;
  ~SchemeResponder();

  // Only the first call is delivered.
  void respond(SchemeResponse response);
  bool responded() const { return !sink_; }

 private:
  std::unique_ptr<Sink> sink_;
};

class AppHandle;
using SchemeHandler = std::function<void(const AppHandle&, SchemeRequest, SchemeResponder)>;
// Whether a request of a scheme that arrives from outside the web views (the media
// server on 127.0.0.1, which every local program can reach) may be answered: its path
// carries the secret the scheme's addresses are made with. Any thread.
using SchemeGate = std::function<bool(const AppHandle&, std::string_view path)>;

}  // namespace quorbit::desktop::window_shell
