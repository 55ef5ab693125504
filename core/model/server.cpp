// The local model server's life; see server.h.
#include "core/model/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/process/process.h"

namespace quorbit::core::model {

// Starts, watches and stops one llama-server child process on a loopback port. start() chooses the
// port and start_on() spawns the process and polls it until it is healthy; if another program took
// the port, start() moves on to the next free one. The child, port, active model and last-use time
// belong together, and stop() clears them all while keeping a failed status and its reason. tick,
// give_up_silent and drop_if_ended end a running server through stop() as well. Nothing here
// locks, so callers must not let calls overlap.
std::vector<std::string> server_argv(const std::filesystem::path& model_file, std::uint16_t port) {
  return {"-m",
          process::replace_invalid_utf8(model_file.string()),
          "--host",
          "127.0.0.1",
          "--port",
          std::to_string(port),
          "-c",
          "16384",
          "-np",
          "2",
          "--jinja",
          "--cache-prompt",
          "--reasoning-budget",
          "0",
          "-ngl",
          "99"};
}

std::string base_url_for_port(std::uint16_t port) { return fmt::format("http://127.0.0.1:{}", port); }

std::string stderr_tail_text(const std::vector<std::string>& tail) {
  if (tail.empty()) return "No output was captured.";
  std::size_t from = tail.size() > 4 ? tail.size() - 4 : 0;
  std::string out = "Last output: ";
  for (std::size_t i = from; i < tail.size(); ++i) out += (i > from ? " / " : "") + tail[i];
  return out;
}

// Finds a port by really binding and listening on each candidate in turn, and returns the first
// that works. A count of 0 is treated as 1.
std::optional<std::uint16_t> choose_port(std::uint16_t first_port, std::uint16_t port_count) {
  std::uint32_t count = std::max<std::uint32_t>(port_count, 1);
  // The last port of the range must fit 16 bits: from 65530, a count of 6 ends at 65535 and
  // passes, while 7 would reach 65536 and gives nullopt. The sum is 32 bits wide, so it doesn't
  // wrap.
  if (first_port + count - 1 > 65535) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto port = static_cast<std::uint16_t>(first_port + i);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Failing to create a socket says nothing about this port, so the search ends instead of
    // trying the others.
    if (fd < 0) return std::nullopt;
    int yes = 1;
    // Lets a port count as free while old connections of an earlier server linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bind alone is not enough: with SO_REUSEADDR, Linux can let two sockets bind one port while
    // neither listens. The listen call brings out that conflict.
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
    // Closed in either case; the server must be able to bind the port itself.
    close(fd);
    if (bound) return port;
  }
  return std::nullopt;
}

std::string LocalModelServerStatus::description() const {
  switch (kind) {
    case Kind::not_running:
      return "not running";
    case Kind::starting:
      return "starting";
    case Kind::ready:
      return fmt::format("ready on 127.0.0.1:{}", port);
    case Kind::failed:
      return fmt::format("failed — {}", message);
  }
  return {};
}

LocalModelServer::LocalModelServer(StoreLocation location, std::vector<LocalModelDescriptor> models,
                                   ServerConfig config, Sidecar& sidecar, Clock& clock,
                                   std::function<void(const std::string&)> log)
    : location_(std::move(location)),
      models_(std::move(models)),
      config_(config),
      sidecar_(sidecar),
      clock_(clock),
      log_(std::move(log)) {}

LocalModelServer::~LocalModelServer() { stop(); }

std::expected<std::uint16_t, AIError> LocalModelServer::start(const std::string& model_id) {
  // The previous server goes first, even if a check below then refuses the new start.
  stop();
  auto model = std::ranges::find(models_, model_id, &LocalModelDescriptor::id);
  if (model == models_.end()) {
    return std::unexpected(ai_error::local_model_missing({fmt::format("unknown local model {}", model_id)}));
  }
  // Collected before returning, so one error names both the program and the model file when both
  // are missing.
  std::vector<std::string> missing;
  if (!location_.server_executable()) missing.push_back("llama-server");
  if (!location_.is_downloaded(*model)) missing.push_back(fmt::format("{} model file", model->display_name));
  if (!missing.empty()) return std::unexpected(ai_error::local_model_missing(missing));
  auto executable = location_.server_executable();
  if (!executable) return std::unexpected(ai_error::local_model_missing({"llama-server"}));

  auto port = choose_port(config_.first_port, config_.port_count);
  // The last port in the range, inclusive: first_port 9000 with port_count 5 gives 9004. A count
  // of 0 acts as 1, as in choose_port.
  const std::uint32_t last_port =
      static_cast<std::uint32_t>(config_.first_port) + std::max<std::uint16_t>(config_.port_count, 1) - 1;
  if (!port) {
    return std::unexpected(
        ai_error::local_server_failed(fmt::format("no free loopback port in {}–{}", config_.first_port, last_port)));
  }
  // The port is free when it is chosen, but another program can bind it before
  // llama-server does: the server then exits at once, or the other program answers
  // the probes. Either way the start goes on with the next free port of the range, a
  // few times at most, all within the one start-up deadline.
  constexpr int kAttempts = 3;
  const auto deadline = clock_.steady() + config_.startup_timeout;
  for (int attempt = 1;; ++attempt) {
    auto started = start_on(*model, *executable, *port, deadline);
    if (started) return *port;
    // Going on is useful only when the port was the problem. The last_port test also keeps the
    // count below from being 0, which choose_port would raise to 1 and so try a port past the
    // range.
    if (started.error().kind != StartFailure::port_taken || attempt == kAttempts || *port >= last_port)
      return fail_start(started.error().message);
    // Searches only what is left of the range: with last_port 9004 and port 9001 lost, it starts
    // at 9002 with a count of 3, covering 9002 to 9004.
    auto next = choose_port(static_cast<std::uint16_t>(*port + 1), static_cast<std::uint16_t>(last_port - *port));
    if (!next) return fail_start(started.error().message);
    // The child can still be alive when another program answered the probe, so it is ended before
    // the next attempt replaces it.
    stop();
    if (log_) log_(fmt::format("llama-server: another program took port {}, starting on port {}", *port, *next));
    port = next;
  }
}

// Makes one attempt on one port. On failure it leaves the child and the fields as they are;
// start() cleans up through fail_start() or stop(). The failure kind tells start() whether another
// port is worth trying.
std::expected<void, LocalModelServer::StartFailure> LocalModelServer::start_on(const LocalModelDescriptor& model,
                                                                               const std::filesystem::path& executable,
                                                                               std::uint16_t port,
                                                                               SteadyTime deadline) {
  auto args = server_argv(location_.file_path(model), port);
  status_ = {LocalModelServerStatus::Kind::starting, 0, {}};
  // Cleared for each attempt, so an error doesn't quote the output of an earlier process.
  stderr_tail_.clear();

  auto spawned = sidecar_.spawn(executable.string(), args);
  if (!spawned) return std::unexpected(StartFailure{StartFailure::other, spawned.error()});
  child_ = std::move(*spawned);
  port_ = port;
  active_model_ = model.id;
  if (log_) log_(fmt::format("llama-server: starting {} on port {}", model.display_name, port));

  for (;;) {
    if (clock_.steady() >= deadline) {
      pump_stderr();
      return std::unexpected(
          StartFailure{StartFailure::other,
                       fmt::format("llama-server did not answer /health within {}s. {}",
                                   std::chrono::duration_cast<std::chrono::seconds>(config_.startup_timeout).count(),
                                   stderr_tail_text(stderr_tail_))});
    }
    pump_stderr();
    // Liveness is tested before the probe: once the child is dead, an answer on the port could
    // only come from another program.
    if (!child_ || !child_->is_alive()) {
      // The port was taken after it was chosen when it cannot be bound now, or when the
      // server said it could not bind it (the other program may have let it go since).
      const bool taken = !choose_port(port, 1) || std::ranges::any_of(stderr_tail_, [](const std::string& line) {
        return line.find("couldn't bind") != std::string::npos;
      });
      return std::unexpected(
          StartFailure{taken ? StartFailure::port_taken : StartFailure::other,
                       fmt::format("llama-server exited during start-up. {}", stderr_tail_text(stderr_tail_))});
    }
    // The last probe ends by the deadline too: the message says "within 60s".
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock_.steady());
    // The probe gets the smaller of the time left and its own limit: with 200 ms left and a limit
    // of 1000 ms it gets 200. Time already used up becomes 1 ms. The configured limit must be at
    // least 1 ms, because std::clamp needs its bounds in order.
    if (sidecar_.is_healthy(port, std::clamp(left, std::chrono::milliseconds(1), config_.health_probe_timeout))) {
      // Never send a request to a server that is not ours.
      if (!child_->owns_port(port)) {
        pump_stderr();
        return std::unexpected(
            StartFailure{StartFailure::port_taken,
                         fmt::format("another program answered on 127.0.0.1:{} instead of llama-server. {}", port,
                                     stderr_tail_text(stderr_tail_))});
      }
      break;
    }
    clock_.sleep_for(config_.health_poll_interval);
  }
  status_ = {LocalModelServerStatus::Kind::ready, port, {}};
  // Starts the idle period at readiness, so a server that never gets a request can be unloaded
  // too; tick() does nothing without this time.
  last_used = clock_.steady();
  if (log_) log_(fmt::format("llama-server: ready on port {}", port));
  return {};
}

// The failed status outlasts later stop() calls and is replaced when start_on() begins a new
// attempt, so the reason can still be shown in between.
std::expected<std::uint16_t, AIError> LocalModelServer::fail_start(const std::string& message) {
  stop();
  status_ = {LocalModelServerStatus::Kind::failed, 0, message};
  return std::unexpected(ai_error::local_server_failed(message));
}

// Can be called at any time and repeatedly; without a child it only resets the fields. A live
// child is asked to terminate, given stop_grace to leave, and killed if it is still there. The
// call can therefore block for about that long.
void LocalModelServer::stop() {
  auto child = std::move(child_);
  child_.reset();
  port_.reset();
  active_model_.reset();
  last_used.reset();
  // A failure keeps its message; any other status becomes not running.
  if (status_.kind != LocalModelServerStatus::Kind::failed) status_ = {};
  if (child && child->is_alive()) {
    child->terminate();
    auto deadline = clock_.steady() + config_.stop_grace;
    while (child->is_alive() && clock_.steady() < deadline) clock_.sleep_for(config_.stop_poll_interval);
    if (child->is_alive()) child->kill();
    if (log_) log_("llama-server: stopped");
  }
}

// Unloads a ready server that has been idle long enough, and returns true only in that case.
// Without a configured idle timeout, or with a request in flight, it does nothing.
bool LocalModelServer::tick() {
  if (!config_.idle_timeout || in_flight != 0 || status_.kind != LocalModelServerStatus::Kind::ready) return false;
  if (!child_ || !child_->is_alive() || !last_used) return false;
  auto now = clock_.steady();
  // The limit itself counts as idle: with a timeout of 300 s and last use at second 1000, second
  // 1299 keeps the server and second 1300 unloads it.
  if (now < *last_used + *config_.idle_timeout) return false;
  auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - *last_used).count();
  if (log_) log_(fmt::format("llama-server: idle for {}s, unloading", std::max<std::int64_t>(idle, 0)));
  stop();
  return true;
}

void LocalModelServer::give_up_silent(std::chrono::milliseconds silence) {
  // Read while the child is still held; stop() lets go of it, and pump_stderr() then has nothing
  // to read from.
  pump_stderr();
  std::string message =
      fmt::format("llama-server did not answer /health within {}s. {}",
                  std::chrono::duration_cast<std::chrono::seconds>(silence).count(), stderr_tail_text(stderr_tail_));
  if (log_) log_("llama-server: stopped answering, stopping it");
  stop();
  // Set after stop(), which would have reset a ready status to not running. The message was built
  // before, while the captured output was at hand.
  status_ = {LocalModelServerStatus::Kind::failed, 0, message};
}

bool LocalModelServer::drop_if_ended() {
  // Acts only on a status of ready with no live child behind it. A failed status is left alone, so
  // its reason isn't lost.
  if (status_.kind != LocalModelServerStatus::Kind::ready || (child_ && child_->is_alive())) return false;
  // The process is already dead, so nothing is terminated here; this clears the fields and the
  // status.
  stop();
  return true;
}

void LocalModelServer::pump_stderr() {
  if (!child_) return;
  for (const auto& text : child_->take_stderr()) {
    std::size_t start = 0;
    // Cuts the text at newlines: "a\nb" gives "a" from 0, then "b" from 2, and start becomes 4,
    // past the size of 3, which ends the loop. A trailing newline yields one empty piece, skipped
    // below.
    while (start <= text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = trim_unicode_whitespace(std::string_view(text).substr(start, end - start));
      start = end + 1;
      if (line.empty()) continue;
      std::string lowered = line;
      std::ranges::transform(lowered, lowered.begin(),
                             [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      // Only lines that look like errors reach the log, while every non-empty line joins the tail.
      // The " E " test is case-sensitive and "error" matches in any case.
      if ((line.find(" E ") != std::string::npos || lowered.find("error") != std::string::npos) && log_) {
        log_("llama-server: " + line);
      }
      stderr_tail_.push_back(std::move(line));
    }
  }
  // Drops the oldest lines: with a limit of 20 and 23 lines held, the first 3 go.
  if (stderr_tail_.size() > config_.stderr_tail_lines) {
    stderr_tail_.erase(
        stderr_tail_.begin(),
        stderr_tail_.begin() + static_cast<std::ptrdiff_t>(stderr_tail_.size() - config_.stderr_tail_lines));
  }
}

// Reports a ready server whose process has died as not running, but leaves status_ itself
// unchanged; drop_if_ended() does the clearing.
LocalModelServerStatus LocalModelServer::effective_status() {
  if (status_.kind == LocalModelServerStatus::Kind::ready && (!child_ || !child_->is_alive())) return {};
  return status_;
}

// True only for a live, ready server that holds this very model. The port is part of the test so
// that callers may dereference port() afterwards.
bool LocalModelServer::reusable_for(const std::string& model_id) {
  return active_model_ == model_id && status_.kind == LocalModelServerStatus::Kind::ready && child_ &&
         child_->is_alive() && port_.has_value();
}

}  // namespace quorbit::core::model
