// The model runtime: the application's one owner of the local thinking model. It holds
// the local model server (behind the server mutex), the downloader and the running
// downloads, the last reported server state, the child registry, the admission queue
// and the shutdown flag; every change of the server's state is announced to all
// windows as "server-status-changed".
//
// Calling order of one model request:
//   auto permit = runtime->admission().acquire(flag);   // one inference at a time
//   auto base = runtime->start_request(model_id);       // starts or reuses llama-server
//   ... chat-completions request against *base, with runtime->request_headers() ...
//   runtime->finish_request();                           // once per successful start
//   // drop the permit
//
// The server answers only requests that carry the key made for this runtime (see
// native_sidecar.h); request_headers() gives the header that carries it.
//
// JSON objects (keys in alphabetical order):
//
//   server state: {"state": "stopped"} | {"state": "starting"} |
//                 {"port": 8765, "state": "ready"} | {"detail": "...", "state": "failed"}
//   status:       {"executable": path or null, "idle_timeout_secs": 300,
//                  "model": null when stopped, else "local/gemma-4-E2B-it", "state": <server state>}
//   local status: {"file_path": "...", "model": id, "partial_bytes": n, "state": <download state>}
//   download state: {"state": "not_downloaded"} | {"bytes", "fraction", "state": "downloading", "total"} |
//                   {"state": "verifying"} | {"state": "ready"} | {"message", "state": "failed"}
//
// Threading: thread-safe. Locks: server before last_status; downloads before server
// before downloader (a deletion holds downloads until the files are gone, so a new
// download cannot start between the check and the removal). status(), the watchdog and
// stop() only try-lock the server, so they never wait for a start (up to ~65 s).
// start_request and delete_model block: call them on blocking threads.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/events/events.h"
#include "core/json/json.h"
#include "core/model/admission.h"
#include "core/model/answer_watch.h"
#include "core/model/downloader.h"
#include "core/model/native_sidecar.h"
#include "core/model/server.h"
#include "core/model/store.h"
#include "core/process/process.h"
#include "core/tasks/tasks.h"

namespace quorbit::core::model {

class ModelRuntime : public std::enable_shared_from_this<ModelRuntime> {
 public:
  struct Options {
    ServerConfig server;
    std::vector<LocalModelDescriptor> models = catalog();
    // Server life lines; default: "llama: {line}" on standard error.
    std::function<void(const std::string&)> server_log;
    // Download lines; default: "download: {line}" on standard error.
    std::function<void(const std::string&)> download_log;
    // Replaces the scheme and host of every download address (a mirror, or a loopback
    // server in tests); empty: the catalogue's own.
    std::string download_origin;
    // How send() watches the server while a request waits.
    AnswerWatch::Timing answer_watch;
  };

  static std::shared_ptr<ModelRuntime> create(const StoreLocation& location, EventSink& events, Options options);
  static std::shared_ptr<ModelRuntime> create(const StoreLocation& location, EventSink& events) {
    return create(location, events, Options{});
  }
  ~ModelRuntime();

  // The server's base address "http://127.0.0.1:{port}", starting the server for the
  // model unless it already serves it; or the sentence to show.
  [[nodiscard]] std::expected<std::string, std::string> start_request(const std::string& model_id);
  void finish_request();
  // Sends a request to the running server as Client::send does, while an AnswerWatch
  // asks the server's /health: a server that stays silent for the watch's limit (alive
  // but stopped or wedged) is given up at once, not after the request's own limit. The
  // request then ends with the time-out sentence, the server is stopped and its status
  // becomes failed ("llama-server did not answer /health within 10s. ..."), which the
  // windows hear; the next request starts a new server.
  [[nodiscard]] std::expected<Reply, RequestError> send(const JsonRequest& request, const RetryPolicy& policy,
                                                        const CancelCheck& cancelled, const LogSink& log);
  // The headers every request to the server carries: its key, as "Authorization".
  Headers request_headers() const;
  // Loads the chosen local model ahead of need on the blocking pool. `chosen_model`
  // gives the id from the settings (or the settings' error sentence).
  void warm(std::function<std::expected<std::string, std::string>()> chosen_model);
  // One-way: closes admission and the registry, kills children, cancels downloads.
  void stop();

  json::Value status();
  [[nodiscard]] std::expected<json::Value, std::string> local_status(const std::string& model_id);
  static json::Value server_state(const LocalModelServerStatus& status);

  // Starts the watchdog thread: once a second it try-locks the server, runs the idle
  // check and announces a server that ended on its own (its supervisor is reaped and
  // whatever was left of it killed); it ends within a second of stop().
  void start_watchdog();
  // One pass of the watchdog (for tests): true when the server was unloaded.
  bool watchdog_pass();

  // The model commands behind the settings page.
  [[nodiscard]] std::expected<json::Value, std::string> start_download(const std::string& model_id);
  [[nodiscard]] std::expected<json::Value, std::string> cancel_download(const std::string& model_id);
  [[nodiscard]] std::expected<json::Value, std::string> delete_model(const std::string& model_id);
  // Called after a download completed the model (default: nothing; the application
  // warms the runtime here).
  void on_download_complete(std::function<void()> hook);

  AdmissionQueue& admission() { return admission_; }
  const CancelFlag& shutdown_flag() const { return shutdown_; }
  const StoreLocation& location() const { return location_; }
  // The registry of the runtime's child processes (other helpers join it, so stop() kills them too).
  const std::shared_ptr<process::ChildRegistry>& children() const { return registry_; }
  bool download_running(const std::string& model_id);
  // Requests currently using the server (tests and diagnostics).
  std::uint32_t in_flight();

 private:
  ModelRuntime(const StoreLocation& location, EventSink& events, Options options);
  std::optional<LocalModelDescriptor> find_model(const std::string& id) const;
  void emit_status();
  // The status object built from last_status_ alone (caller holds last_status_mutex_).
  json::Value status_from_last_locked() const;
  void run_download(const LocalModelDescriptor& model, const CancelFlag& flag);
  json::Value local_status_object(const LocalModelDescriptor& model, const DownloadState& state) const;

  StoreLocation location_;
  EventSink& events_;
  Options options_;
  CancelFlag shutdown_;
  std::shared_ptr<process::ChildRegistry> registry_;
  std::string api_key_;  // made at creation; empty when no random source answered
  NativeSidecar sidecar_;
  AdmissionQueue admission_;
  std::atomic<bool> warming_{false};

  std::mutex server_mutex_;  // guards server_ and failed_start_
  LocalModelServer server_;
  // The last start that failed: its model and when it ended. A request that was waiting
  // for the server while that start ran takes its failure instead of starting again.
  struct FailedStart {
    std::string model;
    SteadyTime ended;
  };
  std::optional<FailedStart> failed_start_;
  std::mutex downloader_mutex_;  // guards downloader_
  Downloader downloader_;
  std::mutex downloads_mutex_;  // guards downloads_
  std::map<std::string, CancelFlag> downloads_;
  std::mutex last_status_mutex_;  // guards last_status_
  json::Value last_status_;
  std::mutex hook_mutex_;  // guards download_complete_
  std::function<void()> download_complete_;

  std::jthread watchdog_;
};

}  // namespace quorbit::core::model
