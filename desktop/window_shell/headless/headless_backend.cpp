// The headless backend's server. See headless_backend.h.
#include "desktop/window_shell/headless/headless_backend.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "core/time/time.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/http_scheme.h"
#include "desktop/window_shell/main_loop.h"

namespace quorbit::desktop::window_shell {

namespace json = quorbit::core::json;

namespace {

// Serves each window's page, its command calls, event stream and local files from one HTTP server
// on the loopback address, with the window's key deciding who may call. Commands go to the host,
// and the worker thread waits on a promise for the reply. Events travel the other way: deliver()
// queues them per page, and that page's stream writes them out. Workers and callers share the
// stream table, the window addresses and the stop flag under one mutex, which is released before
// calling the host or writing to a socket. start() must come first, as keys and addresses need its
// host and port.
constexpr std::size_t max_waiting_messages = 2048;  // per page without a connected stream
constexpr auto keep_alive_interval = std::chrono::seconds(15);
constexpr std::string_view refused = "This request did not come from a Quorbit window.";

// The id becomes a key of streams_, so its form is checked before a stream is looked up.
// "page-1_a" passes; an empty id, one of 65 characters or one with a space does not.
bool valid_page_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

bool accepts_brotli(const httplib::Request& req) {
  auto accept = req.get_header_value("Accept-Encoding");
  return accept.find("br") != std::string::npos;
}

// Handlers call this before their checks, so refusals carry these headers as well as successes.
void security_headers(httplib::Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
}

}  // namespace

HeadlessBackend::HeadlessBackend(Options options) : options_(std::move(options)) {}

// Destroying a std::thread that is still joinable ends the program, so the server thread is joined
// here if stop() was not called earlier.
HeadlessBackend::~HeadlessBackend() { stop(); }

std::expected<void, ShellError> HeadlessBackend::start(BackendHost& host) {
  host_ = &host;
  server_ = std::make_unique<httplib::Server>();
  // Every open page holds one thread for its event stream and one per call in flight.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server_->set_keep_alive_max_count(1000);
  // Answers go out as soon as they are written: with Nagle's algorithm an answer whose
  // body follows its headers in a second write waits for the browser's delayed
  // acknowledgement of the first, some 40 ms, and keeps its connection from the next call.
  server_->set_tcp_nodelay(true);
  // Nothing reaches a route from a page of another site, key or not.
  admit_only_own_origin(*server_, port_);
  install_routes();
  // A fixed port that cannot be bound becomes -1, so both ways of binding fail through the one
  // check below, before any thread exists.
  int port = options_.port == 0 ? server_->bind_to_any_port("127.0.0.1")
                                : (server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
  if (port <= 0) return std::unexpected(ShellError{"Quorbit could not open its local page server on 127.0.0.1."});
  // The origin check installed above holds a reference to port_ and compares it with each
  // request's Host. It must be set before the server thread starts accepting.
  port_ = port;
  // Shared with the thread so that the wait below also ends when listening returns without the
  // server ever being seen running.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  server_thread_ = std::thread([this, finished] {
    server_->listen_after_bind();
    *finished = true;
  });
  // The server's stop() reaches only a server that is already listening: wait for that,
  // so that stopping right after the start (a start-up step that fails) is never lost.
  while (!server_->is_running() && !*finished) options_.clock->sleep_for(std::chrono::milliseconds(1));
  return {};
}

// The key is computed anew from the run's key and the label, so none is stored and a window keeps
// the same key for the whole run. host_ must be set.
std::string HeadlessBackend::window_key(std::string_view label) const {
  const std::string& run_key = host_->page_key();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), run_key.data(), static_cast<int>(run_key.size()),
       reinterpret_cast<const unsigned char*>(label.data()), label.size(), digest, &size);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0x3f becomes "3f", and the 32 bytes of the digest become 64
    // characters.
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0xF]);
  }
  return out;
}

std::string HeadlessBackend::window_of(std::string_view key) const {
  if (!host_) return {};
  std::vector<std::string> labels;
  {
    // Only the labels are copied under the lock; the digests are computed after it is released, so
    // deliver() does not wait for them.
    std::lock_guard lock(mutex_);
    for (const auto& [label, url] : urls_) labels.push_back(label);
  }
  std::string found;
  for (const auto& label : labels) {
    const std::string expected = window_key(label);
    // The lengths must agree first, since the comparison reads that many bytes from both. The loop
    // goes on after a match, so its length does not tell which window matched.
    if (key.size() == expected.size() && CRYPTO_memcmp(key.data(), expected.data(), key.size()) == 0) found = label;
  }
  return found;
}

void HeadlessBackend::install_routes() {
  server_->Post(R"(/shell/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    security_headers(res);
    // The window is the one whose key the page carries; the label it names must agree.
    const std::string window = window_of(req.get_header_value("X-Quorbit-Key"));
    // An absent header gives an empty label, which is accepted: the key alone then names the
    // window.
    const std::string named = req.get_header_value("X-Quorbit-Window");
    auto page = req.get_header_value("X-Quorbit-Page");
    // Nothing without a window's key goes further: not to the main thread, not to the
    // dispatcher.
    if (window.empty() || (!named.empty() && named != window) || !host_->has_window(window) || !valid_page_id(page)) {
      res.status = 403;
      set_body(res, json::to_compact(json::Value(std::string(refused))), "application/json");
      return;
    }
    // A call without a body reaches its command with {} rather than null.
    json::Value args = json::Value::object();
    if (!req.body.empty()) {
      auto parsed = json::parse(req.body);
      if (!parsed) {
        res.status = 422;
        set_body(res,
                 json::to_compact(
                     json::Value(fmt::format("The request's arguments are not JSON: {}", parsed.error().message))),
                 "application/json");
        return;
      }
      args = std::move(*parsed);
    }
    // The worker blocks on this promise until the command is answered. A Reply that is dropped
    // unanswered sends a failure from its destructor, so the wait also ends for a command that
    // loses its reply.
    std::promise<Answer> promise;
    auto answered = promise.get_future();
    std::string command = req.matches[1];
    host_->submit(
        IpcRequest{command, std::move(args), window, page, host_->page_key(),
                   Reply(command, [p = std::move(promise)](Answer a) mutable { p.set_value(std::move(a)); })});
    Answer answer = answered.get();
    // Results and raw bytes both answer 200; the extra header tells the page which it got.
    switch (answer.kind) {
      case Answer::Kind::json:
        res.status = 200;
        set_body(res, std::move(answer.body), "application/json");
        break;
      case Answer::Kind::bytes:
        res.status = 200;
        res.set_header("X-Quorbit-Answer", "bytes");
        set_body(res, std::move(answer.body), "application/octet-stream");
        break;
      case Answer::Kind::failure:
        res.status = 422;
        set_body(res, std::move(answer.body), "application/json");
        break;
    }
  });

  server_->Get("/shell/events", [this](const httplib::Request& req, httplib::Response& res) {
    security_headers(res);
    // The key comes in the query here because a browser's EventSource cannot set request headers.
    const std::string window = window_of(req.get_param_value("key"));
    const std::string named = req.get_param_value("window");
    auto page = req.get_param_value("page");
    if (window.empty() || (!named.empty() && named != window) || !host_->has_window(window) || !valid_page_id(page)) {
      res.status = 403;
      set_body(res, std::string(refused), "text/plain; charset=utf-8");
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // This finds the entry deliver() made if messages came before the stream, so they are still
      // sent, or makes an empty one.
      auto& stream = streams_[page];
      if (stream.attached) {
        res.status = 409;
        set_body(res, "This page already has an event stream.", "text/plain; charset=utf-8");
        return;
      }
      // Set under the same lock as the test above, so of two simultaneous requests for one page
      // only one gets the stream.
      stream.attached = true;
    }
    // Called without the lock: deliver() takes the same mutex, which is not recursive. Messages
    // queued from here on wait for the stream's first batch.
    host_->page_loaded(window);
    // The server calls this provider again and again until it returns false; the captured greeted
    // and last keep their values between calls.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, page, greeted = false, last = std::chrono::steady_clock::now()](size_t,
                                                                               httplib::DataSink& sink) mutable {
          if (!greeted) {
            greeted = true;
            const std::string hello = "event: ready\ndata: {}\n\n";
            return sink.write(hello.data(), hello.size());
          }
          std::deque<std::string> batch;
          {
            std::unique_lock lock(mutex_);
            // notify_all wakes every page's stream, so each checks its own queue. The half-second
            // limit lets an idle stream reach the keep-alive and connection checks below.
            wake_.wait_for(lock, std::chrono::milliseconds(500), [&] {
              auto it = streams_.find(page);
              return stopping_ || (it != streams_.end() && !it->second.messages.empty());
            });
            if (stopping_) return false;
            auto it = streams_.find(page);
            if (it == streams_.end()) return false;
            // Takes the whole queue at once, so the slow socket write happens without the lock.
            batch.swap(it->second.messages);
          }
          std::string out;
          // Messages "a" and "b" become "data: a", a blank line, "data: b", a blank line. A
          // message must hold no line break, which would end its data line.
          for (const auto& m : batch) out += "data: " + m + "\n\n";
          auto now = std::chrono::steady_clock::now();
          // A line starting with a colon is a comment that the browser ignores. Real messages also
          // reset the interval, so only a quiet stream sends it.
          if (out.empty() && now - last >= keep_alive_interval) out = ": keep-alive\n\n";
          if (out.empty()) return sink.is_writable();
          last = now;
          return sink.write(out.data(), out.size());
        },
        [this, page](bool) {
          {
            // Runs when the stream ends. Erasing the entry drops unsent messages and lets the same
            // page id connect again instead of getting 409.
            std::lock_guard lock(mutex_);
            streams_.erase(page);
          }
          if (host_) host_->page_closed(page);
        });
  });

  server_->Get("/shell/asset", [this](const httplib::Request& req, httplib::Response& res) {
    security_headers(res);
    if (window_of(req.get_param_value("key")).empty() || !options_.local_files) {
      res.status = 403;
      set_body(res, std::string(refused), "text/plain; charset=utf-8");
      return;
    }
    auto file = options_.local_files(req.get_param_value("path"));
    std::string body;
    if (file.status == 200) {
      std::ifstream in(file.path, std::ios::binary);
      body.assign(std::istreambuf_iterator<char>(in), {});
      // A file that could not be opened leaves the stream failed without end-of-file, and is
      // answered as missing.
      if (!in.good() && !in.eof()) file.status = 404;
    }
    if (file.status != 200) {
      res.status = file.status;
      set_body(res, file.status == 404 ? "Not found" : "Forbidden", "text/plain; charset=utf-8");
      return;
    }
    res.status = 200;
    set_body(res, std::move(body), std::string(mime_type(file.path)));
  });

  // The video scheme: /quorbit-video/<path> is quorbit-video://localhost/<path>. Every
  // method reaches the scheme's handler, which decides what it serves.
  route_every_method(*server_, R"(/quorbit-video/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    // The pattern's group lacks the leading slash: /quorbit-video/a/b.mp4 reaches the handler as
    // "/a/b.mp4".
    answer_from_scheme(*host_, "quorbit-video", "/" + std::string(req.matches[1]), req, res);
  });

  // Routes are tried in the order they were added, so this pattern, which matches every path, must
  // stay last or it would take the GET routes above.
  server_->Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    security_headers(res);
    auto resolved = options_.assets ? resolve_page_file(*options_.assets, req.path) : std::nullopt;
    if (!resolved) {
      res.status = 404;
      set_body(res, "Not found", "text/plain; charset=utf-8");
      return;
    }
    const auto& path = resolved->path;
    const Asset* asset = &resolved->asset;
    res.set_header("Access-Control-Allow-Origin", fmt::format("http://127.0.0.1:{}", port_));
    res.status = 200;
    if (!asset->brotli) {
      set_body(res, std::string(asset->data), std::string(asset->mime));
    } else if (accepts_brotli(req)) {
      res.set_header("Content-Encoding", "br");
      set_body(res, std::string(asset->data), std::string(asset->mime));
    } else if (auto plain = asset_bytes(*asset)) {
      // The browser did not offer Brotli, so the file goes out decoded and without a
      // Content-Encoding.
      set_body(res, std::move(*plain), std::string(asset->mime));
    } else {
      // A file the build stored damaged is missing, not served as something else.
      std::fprintf(stderr, "Could not decode the embedded file %s\n", path.c_str());
      res.status = 404;
      set_body(res, "Not found", "text/plain; charset=utf-8");
    }
  });
}

std::expected<void, ShellError> HeadlessBackend::create_window(const WindowSpec& spec) {
  {
    std::lock_guard lock(mutex_);
    // A label used again replaces the earlier address.
    urls_[spec.label] = spec.url;
  }
  // Outside the lock, because page_address() takes it again.
  if (options_.window_made) options_.window_made(spec.label, page_address(spec.label));
  return {};
}

void HeadlessBackend::destroy_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  // With the entry gone, window_of() no longer finds the window's key; an unknown label changes
  // nothing.
  if (auto it = urls_.find(label); it != urls_.end()) urls_.erase(it);
}

void HeadlessBackend::deliver(const std::string& page, const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    auto& stream = streams_[page];
    // Without a connected stream the oldest message makes room: with 2048 waiting, the next one
    // drops the first and 2048 remain.
    if (!stream.attached && stream.messages.size() >= max_waiting_messages) stream.messages.pop_front();
    stream.messages.push_back(message);
  }
  wake_.notify_all();
}

int HeadlessBackend::run(MainLoop& loop) { return loop.run(); }

void HeadlessBackend::stop() {
  {
    std::lock_guard lock(mutex_);
    // The flag is set before the wake-up so that waiting streams see it and end; the join below
    // needs their workers to finish. It is never reset, and calling stop() again does no harm.
    stopping_ = true;
  }
  wake_.notify_all();
  if (server_) server_->stop();
  if (server_thread_.joinable()) server_thread_.join();
}

std::string HeadlessBackend::page_address(std::string_view label) const {
  std::string url;
  {
    std::lock_guard lock(mutex_);
    auto it = urls_.find(label);
    if (it == urls_.end()) return {};
    url = it->second;
  }
  return fmt::format("http://127.0.0.1:{}/{}#window={}&key={}", port_, url, percent_encode(label),
                     host_ ? window_key(label) : std::string());
}

}  // namespace quorbit::desktop::window_shell
