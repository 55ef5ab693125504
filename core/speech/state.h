// SpeechState: the speech models the application can use, which one is selected,
// whether each model's file is installed, its download status and its engine's state.
// It reports the status objects the speech settings and capture surfaces show, decides
// whether a recording may start (preflight), keeps the selected engine warm, and emits
// "speech-status-changed" and "speech-models-changed".
//
// Catalogue (order fixed; ids are the stored values of the speech_model setting):
//   | id                | runtime                                        |
//   |-------------------|------------------------------------------------|
//   | "whisper-base.en" | the speech-server child (whisper-server)       |
//   | "cohere-q4"       | in process, on the speech engine's own format  |
// The second id is kept for the stored setting and the pages; its file is a model in
// the in-process engine's format (see in_process.h), not the GGUF file of the model the
// id was first given to, which no engine here runs.
//
// Status object of a model (keys in sorted order):
//   backend_available  bool     the model has a worker
//   capture_backend    string   "native" or "web"
//   display_name       string
//   downloading        bool     a download task runs
//   error              string?  the download error when not installed, else the worker's last error
//   error_kind         string?  "download", or the kind of the recording error
//   executable         string?  the speech-server program
//   expected_bytes     integer
//   fraction           number?  download fraction, null when not finite
//   id                 string
//   idle_timeout_secs  null     engines stay loaded while selected
//   installed          bool
//   license            string
//   model_path         string
//   model_state        string   "installed", "missing" or "invalid"
//   ready              bool     no recording error
//   runtime_state      string   the worker's state, or "unavailable"
//   verifying          bool
//
// Threading: every member is thread-safe. Locks are taken in the order selection, then
// one model's download status, then that model's worker snapshot; no code holds two
// models' locks at once. Events are emitted after every lock is released.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/events/events.h"
#include "core/json/json.h"
#include "core/model/store.h"
#include "core/process/process.h"
#include "core/speech/worker.h"
#include "core/tasks/tasks.h"

namespace quorbit::core::speech {

inline constexpr std::string_view kServerModelId = "whisper-base.en";
inline constexpr std::string_view kInProcessModelId = "cohere-q4";

// The catalogue record of a downloadable model file: the model store's own record, so
// that its downloader fetches speech models too.
using ModelDescriptor = model::LocalModelDescriptor;

// The speech-server model's record, and the in-process model's.
[[nodiscard]] ModelDescriptor server_descriptor();
[[nodiscard]] ModelDescriptor in_process_descriptor();

// Download status of one model; guarded by its model's download mutex.
struct DownloadStatus {
  std::optional<std::string> last_error;
  std::optional<CancelFlag> active;  // present exactly while a download task runs
  double fraction = 0;
  bool verifying = false;
};

// One catalogue entry.
class SpeechModel {
 public:
  ModelDescriptor descriptor;
  std::filesystem::path model_path;
  std::optional<std::filesystem::path> executable;  // speech-server program (server model only)
  bool custom = false;                              // path from QUORBIT_WHISPER_MODEL: never downloaded or deleted
  std::unique_ptr<SpeechWorker> worker;             // absent: no runtime in this build

  mutable std::mutex download_mutex;  // guards download
  DownloadStatus download;

  // The file is a regular file of the expected size (custom: over 1,000,000 bytes) and
  // the worker has not marked it invalid.
  [[nodiscard]] bool installed() const;
  // (kind, sentence) of the first reason a recording cannot start, or nullopt.
  [[nodiscard]] std::optional<std::pair<std::string, std::string>> recording_error(
      bool download_active, const std::optional<Snapshot>& snapshot) const;
  [[nodiscard]] json::Value status(std::string_view capture_backend) const;
  [[nodiscard]] std::expected<void, std::string> preflight() const;
  // installed() with the worker snapshot already read.
  [[nodiscard]] bool installed_with(const std::optional<Snapshot>& snapshot) const;
};

// Reads an environment variable, with TALVENMARK_ in place of a QUORBIT_ prefix as the
// fallback. Tests pass their own.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;
[[nodiscard]] std::optional<std::string> env_var(std::string_view name);

// How the engines are built; tests pass scripted ones.
struct Engines {
  // The speech-server engine for (program, model file); empty: server.h's.
  std::function<std::unique_ptr<Backend>(const std::filesystem::path& executable, const std::filesystem::path& model,
                                         std::shared_ptr<process::ChildRegistry> registry)>
      server;
  // The in-process engine for the model file and its catalogue record; empty: the
  // whisper.cpp engine of in_process.h.
  std::function<std::unique_ptr<Backend>(const std::filesystem::path& model, const ModelDescriptor& descriptor)>
      in_process;
  ModelDescriptor server_descriptor = speech::server_descriptor();
  ModelDescriptor in_process_descriptor = speech::in_process_descriptor();
};

// The speech-server program candidates: $QUORBIT_WHISPER_SERVER, then
// $QUORBIT_WHISPER_CLI with its file name replaced by "whisper-server", then each speech
// executable with its file name replaced likewise.
[[nodiscard]] std::vector<std::filesystem::path> server_candidates(
    const std::vector<std::filesystem::path>& speech_executables, const EnvReader& env);

class SpeechState {
 public:
  struct Options {
    std::filesystem::path models_dir;
    std::vector<std::filesystem::path> speech_executables;
    bool native_capture = true;
    std::string selected_id;  // the speech_model setting
    Engines engines;
    EnvReader env = env_var;
    // Called from a worker thread when an engine went away on its own (the speech server
    // ended) and the status now reports it; the application announces the status here.
    std::function<void()> changed;
  };
  // Builds the catalogue and workers, then prewarms the selected model when installed.
  explicit SpeechState(const Options& options);
  ~SpeechState();  // stop()
  SpeechState(const SpeechState&) = delete;
  SpeechState& operator=(const SpeechState&) = delete;

  [[nodiscard]] json::Value status() const;
  [[nodiscard]] json::Value catalog() const;
  [[nodiscard]] std::expected<void, std::string> select(const std::string& id);
  [[nodiscard]] std::expected<void, std::string> preflight() const;
  [[nodiscard]] std::expected<void, std::string> retry_startup(const std::string& id);
  void prewarm_if_selected(const std::optional<std::string>& id = std::nullopt);
  // Application exit: stop flag, cancel downloads, kill the server child, join workers.
  void stop();

  [[nodiscard]] std::string selected_id() const;
  [[nodiscard]] SpeechModel* find(std::string_view id);
  [[nodiscard]] const SpeechModel* find(std::string_view id) const;
  [[nodiscard]] const CancelFlag& stop_flag() const { return stop_; }
  // The selection lock, for callers that must hold it across a lookup and an enqueue.
  [[nodiscard]] std::unique_lock<std::mutex> lock_selection() const { return std::unique_lock(selection_mutex_); }
  [[nodiscard]] const std::string& selected_locked() const { return selected_; }
  [[nodiscard]] const std::vector<std::unique_ptr<SpeechModel>>& models() const { return models_; }

 private:
  json::Value status_locked() const;
  void prewarm_locked(SpeechModel& model);

  std::string capture_backend_;
  CancelFlag stop_;
  std::shared_ptr<process::ChildRegistry> registry_;
  std::vector<std::unique_ptr<SpeechModel>> models_;  // fixed after construction

  mutable std::mutex selection_mutex_;  // guards selected_
  std::string selected_;
};

// Emits "speech-status-changed" with the status, then "speech-models-changed" with the
// catalogue, to every window.
void emit_status(const SpeechState& state, EventSink& events);

}  // namespace quorbit::core::speech
