// Custom schemes answered over HTTP on 127.0.0.1. The headless backend's pages reach
// "quorbit-video" at /quorbit-video/<path> on their own server; under the GTK backend,
// WebKitGTK's media player (GStreamer) loads only http, https and blob addresses, so the
// same scheme is also served by a SchemeServer of its own:
//
//   http://127.0.0.1:<port>/<path>   quorbit-video://localhost/<path>; every method goes
//                                    to the scheme's handler, unless the scheme's gate
//                                    refuses the path or the request comes from another
//                                    site (403, "Forbidden", nothing asked)
//
// In both, the request's method, path, headers and body reach the handler as they came,
// and its status, headers and body go back unchanged: the server neither cuts a range
// again nor replaces the status, and a HEAD answer keeps the Content-Length of the GET
// it stands for.
//
// Threading: the servers answer on their own threads, each waiting for the handler's
// responder; start() and stop() on one thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/time/time.h"
#include "desktop/window_shell/window.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quorbit::desktop::window_shell {

class BackendHost;

using HttpHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Whether a request to our server on 127.0.0.1:port comes from our own pages or from a
// program of the user's: its Host is that address (a page of another site that reaches
// the port through a name of its own, by DNS rebinding, sends its own name), and an
// Origin, which browsers send with every request a page makes across sites, is the
// server's own origin or `page_origin` (the GTK pages' scheme). A request that sends no
// Origin is judged by the key alone.
bool from_own_origin(const httplib::Request& req, int port, std::string_view page_origin = {});

// Refuses, before any route runs, every request from_own_origin does not admit (403).
void admit_only_own_origin(httplib::Server& server, const int& port, std::string_view page_origin = {});

// Routes every method of the pattern to one handler.
void route_every_method(httplib::Server& server, const std::string& pattern, const HttpHandler& handler);

// Sets the answer's body as it stands. The server compresses text and JSON bodies on its
// own when the browser accepts it (Brotli at its slowest setting: tens of milliseconds for
// a page of library results, for nothing on the loopback), and compressed our already
// compressed page files a second time; a body of known length is sent unchanged.
void set_body(httplib::Response& res, std::string body, const std::string& type);

// Answers one request from the scheme's handler, for the path below the scheme's host
// (from its leading "/").
void answer_from_scheme(BackendHost& host, std::string_view scheme, std::string path, const httplib::Request& req,
                        httplib::Response& res);

// One scheme on a free port of 127.0.0.1, guarded by the scheme's gate.
class SchemeServer {
 public:
  SchemeServer();
  ~SchemeServer();
  SchemeServer(const SchemeServer&) = delete;
  SchemeServer& operator=(const SchemeServer&) = delete;

  // Requests come from the server itself or from pages of page_origin (from_own_origin).
  // Returns once the server listens, waiting for that on `clock`.
  std::expected<void, ShellError> start(BackendHost& host, std::string scheme, std::string_view page_origin,
                                        core::Clock& clock);
  void stop();
  // "http://127.0.0.1:<port>" while it runs; empty otherwise.
  std::string origin() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace quorbit::desktop::window_shell
