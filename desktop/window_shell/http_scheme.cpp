// Custom schemes over HTTP on 127.0.0.1. See http_scheme.h.
#include "desktop/window_shell/http_scheme.h"

#include <httplib.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include <fmt/format.h>

#include "core/time/time.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::window_shell {

bool from_own_origin(const httplib::Request& req, int port, std::string_view page_origin) {
  const std::string own = fmt::format("127.0.0.1:{}", port);
  if (req.get_header_value("Host") != own) return false;
  if (!req.has_header("Origin")) return true;
  auto origin = req.get_header_value("Origin");
  return origin == "http://" + own || (!page_origin.empty() && origin == page_origin);
}

void admit_only_own_origin(httplib::Server& server, const int& port, std::string_view page_origin) {
  server.set_pre_routing_handler([&port, page_origin](const httplib::Request& req, httplib::Response& res) {
    if (from_own_origin(req, port, page_origin)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    set_body(res, "Forbidden", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
}

void route_every_method(httplib::Server& server, const std::string& pattern, const HttpHandler& handler) {
  server.Get(pattern, handler);  // HEAD is routed here too
  server.Post(pattern, handler);
  server.Put(pattern, handler);
  server.Patch(pattern, handler);
  server.Delete(pattern, handler);
  server.Options(pattern, handler);
}

void set_body(httplib::Response& res, std::string body, const std::string& type) {
  if (body.empty()) {
    res.set_content(std::string(), type.c_str());
    return;
  }
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(shared->size(), type.c_str(),
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             if (offset >= shared->size()) return false;
                             return sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
                           });
}

void answer_from_scheme(BackendHost& host, std::string_view scheme, std::string path, const httplib::Request& req,
                        httplib::Response& res) {
  SchemeRequest request{req.method, std::move(path), {}, req.body};
  for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);
  std::promise<SchemeResponse> promise;
  auto answered = promise.get_future();
  host.scheme_request(scheme, std::move(request), SchemeResponder([p = std::move(promise)](SchemeResponse r) mutable {
                        p.set_value(std::move(r));
                      }));
  SchemeResponse response = answered.get();
  // The scheme has applied the Range header itself: the server must not cut its answer
  // again, nor replace its status.
  const_cast<httplib::Request&>(req).ranges.clear();
  res.status = response.status;
  std::string type = "application/octet-stream";
  std::size_t length = 0;
  for (auto& [name, value] : response.headers) {
    if (strcasecmp(name.c_str(), "Content-Type") == 0)
      type = value;
    else if (strcasecmp(name.c_str(), "Content-Length") == 0)  // the server writes it from the body
      length = std::strtoull(value.c_str(), nullptr, 10);
    else
      res.set_header(name, value);
  }
  if (!response.body.empty()) {
    set_body(res, std::move(response.body), type);
  } else if (length > 0) {
    // HEAD: the headers of the answer a GET would get, its length included, and no body.
    res.set_content_provider(length, type.c_str(), [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  }
}

SchemeServer::SchemeServer() = default;

SchemeServer::~SchemeServer() { stop(); }

std::expected<void, ShellError> SchemeServer::start(BackendHost& host, std::string scheme, std::string_view page_origin,
                                                    core::Clock& clock) {
  server_ = std::make_unique<httplib::Server>();
  // A player holds a connection or two per medium; pictures come a few at a time.
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  // An idle kept-alive connection holds its worker, and stop() waits for every worker:
  // with the library's default of 5 s a quit right after the library had loaded its
  // pictures waited nearly that long. A second between requests is plenty on loopback,
  // where a new connection costs next to nothing.
  server_->set_keep_alive_timeout(1);
  admit_only_own_origin(*server_, port_, page_origin);
  route_every_method(*server_, R"(/(.*))", [&host, scheme](const httplib::Request& req, httplib::Response& res) {
    // Only the path is looked at, as in the scheme itself (the query is not part of it).
    const std::string& path = req.path;
    if (!host.scheme_admits(scheme, path)) {
      res.status = 403;
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Content-Type-Options", "nosniff");
      set_body(res, "Forbidden", "text/plain; charset=utf-8");
      return;
    }
    answer_from_scheme(host, scheme, path, req, res);
  });
  int port = server_->bind_to_any_port("127.0.0.1");  // loopback only: never another machine
  if (port <= 0) {
    server_.reset();
    return std::unexpected(ShellError{"Quorbit could not open its local media server on 127.0.0.1."});
  }
  port_ = port;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([server = server_.get(), finished] {
    server->listen_after_bind();
    *finished = true;
  });
  // The server's stop() reaches only a server that is already listening.
  while (!server_->is_running() && !*finished) clock.sleep_for(std::chrono::milliseconds(1));
  return {};
}

void SchemeServer::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  port_ = 0;
}

std::string SchemeServer::origin() const { return port_ > 0 ? fmt::format("http://127.0.0.1:{}", port_) : ""; }

}  // namespace quorbit::desktop::window_shell
