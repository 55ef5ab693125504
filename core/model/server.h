// The local model server's life: llama-server started on a free loopback port for one
// catalogue model, probed until healthy, its error output kept (the last 12 lines, for
// the user's error messages), stopped politely then forcibly, and unloaded when idle.
//
// LocalModelServer does no process or HTTP work itself: it goes through Sidecar (start
// and probe) and SidecarHandle (the running process), and reads time from a Clock, so
// its logic runs with fakes. NativeSidecar (native_sidecar.h) is the real one.
//
// The port is chosen by binding and releasing it, so another program could take it
// before llama-server binds: after the health probe answers we check that the socket
// listening on the port belongs to our child before any request is sent.
//
// Threading: not thread-safe; the model runtime keeps it behind its server mutex and
// every operation here runs with that mutex held. `log` must not take that mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/store.h"
#include "core/model/transport.h"
#include "core/time/time.h"

namespace quorbit::core::model {

class SidecarHandle {
 public:
  virtual ~SidecarHandle() = default;                  // kills the process if it still runs
  virtual bool is_alive() = 0;                         // never blocks
  virtual std::vector<std::string> take_stderr() = 0;  // lines since the last call, no waiting
  virtual void terminate() = 0;                        // asks the process to stop
  virtual void kill() = 0;                             // forces it down and reaps it
  // True when our process holds the socket listening on 127.0.0.1:port.
  virtual bool owns_port(std::uint16_t port) = 0;
};

class Sidecar {
 public:
  virtual ~Sidecar() = default;
  virtual std::expected<std::unique_ptr<SidecarHandle>, std::string> spawn(const std::string& program,
                                                                           const std::vector<std::string>& args) = 0;
  virtual bool is_healthy(std::uint16_t port, std::chrono::milliseconds timeout) = 0;
};

struct LocalModelServerStatus {
  enum class Kind { not_running, starting, ready, failed } kind = Kind::not_running;
  std::uint16_t port = 0;  // ready
  std::string message;     // failed

  // "not running", "starting", "ready on 127.0.0.1:{port}", "failed — {message}"
  std::string description() const;
  friend bool operator==(const LocalModelServerStatus&, const LocalModelServerStatus&) = default;
};

struct ServerConfig {
  std::chrono::milliseconds startup_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds health_poll_interval{250};
  std::chrono::milliseconds health_probe_timeout{std::chrono::seconds(5)};
  std::chrono::milliseconds stop_grace{std::chrono::seconds(3)};
  std::chrono::milliseconds stop_poll_interval{50};
  std::optional<std::chrono::milliseconds> idle_timeout{std::chrono::seconds(300)};  // absent: never unload
  std::size_t stderr_tail_lines = 12;
  std::uint16_t first_port = 8765;
  std::uint16_t port_count = 64;  // 8765 to 8828
};

// The sixteen arguments: serve the model on 127.0.0.1:port, 16384 tokens of context, two
// slots, the model's Jinja template, prompt caching, no reasoning, all layers offloaded.
std::vector<std::string> server_argv(const std::filesystem::path& model_file, std::uint16_t port);
// "http://127.0.0.1:{port}"
std::string base_url_for_port(std::uint16_t port);
// "No output was captured." or "Last output: " and the last four lines joined by " / ".
std::string stderr_tail_text(const std::vector<std::string>& tail);
// The first port from first_port on that can be bound on 127.0.0.1.
std::optional<std::uint16_t> choose_port(std::uint16_t first_port, std::uint16_t port_count);

class LocalModelServer {
 public:
  LocalModelServer(StoreLocation location, std::vector<LocalModelDescriptor> models, ServerConfig config,
                   Sidecar& sidecar, Clock& clock, std::function<void(const std::string&)> log);
  ~LocalModelServer();  // stops the server

  // The start sequence for a model id: stops whatever runs, checks the parts, chooses a
  // port, spawns, probes until healthy; when another program took the port before the
  // server bound it, again on the next free port (three tries in all, one deadline).
  // Result: the port, or the AIError to report.
  [[nodiscard]] std::expected<std::uint16_t, AIError> start(const std::string& model_id);
  void stop();
  // The idle check; true when it unloaded the server.
  bool tick();
  // A Ready server whose process has ended on its own (its supervisor was killed, it
  // crashed): its record is dropped as stop() drops it, which reaps the supervisor and
  // kills whatever is left of its group. True when that happened.
  bool drop_if_ended();
  // A running server that has not answered its health endpoint for `silence` while a
  // request waited: it is stopped, and the status is Failed with "llama-server did not
  // answer /health within {}s. {tail}", so the next request starts a new one.
  void give_up_silent(std::chrono::milliseconds silence);
  void pump_stderr();

  // A stored Ready whose process is gone counts as NotRunning.
  LocalModelServerStatus effective_status();
  // Ready for this model with a live process and a port.
  bool reusable_for(const std::string& model_id);

  const StoreLocation& location() const { return location_; }
  const LocalModelServerStatus& stored_status() const { return status_; }
  const std::vector<std::string>& stderr_tail() const { return stderr_tail_; }
  std::optional<std::uint16_t> port() const { return port_; }
  const std::optional<std::string>& active_model() const { return active_model_; }
  bool has_child() const { return child_ != nullptr; }

  std::uint32_t in_flight = 0;          // requests using the server (raised by the runtime)
  std::optional<SteadyTime> last_used;  // last start, use or release

 private:
  struct StartFailure {
    enum Kind { port_taken, other } kind;
    std::string message;
  };
  // Spawns the server on `port` and probes it until it is healthy or `deadline`.
  [[nodiscard]] std::expected<void, StartFailure> start_on(const LocalModelDescriptor& model,
                                                           const std::filesystem::path& executable, std::uint16_t port,
                                                           SteadyTime deadline);
  [[nodiscard]] std::expected<std::uint16_t, AIError> fail_start(const std::string& message);

  StoreLocation location_;
  std::vector<LocalModelDescriptor> models_;
  ServerConfig config_;
  Sidecar& sidecar_;
  Clock& clock_;
  std::function<void(const std::string&)> log_;

  std::unique_ptr<SidecarHandle> child_;
  std::optional<std::string> active_model_;
  std::optional<std::uint16_t> port_;
  LocalModelServerStatus status_;
  std::vector<std::string> stderr_tail_;
};

}  // namespace quorbit::core::model
