// The speech state, its catalogue and the status objects; see state.h.
#include "core/speech/state.h"

#include "core/speech/in_process.h"
#include "core/speech/internal.h"
#include "core/speech/server.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <system_error>

namespace quorbit::core::speech {
namespace {

namespace fs = std::filesystem;

// A custom file has no known size to compare with, so this floor is its only size test.
constexpr std::uint64_t kCustomMinimumBytes = 1'000'000;

// The file's size, or nullopt when its metadata cannot be read or it is not a regular file.
std::optional<std::uint64_t> regular_size(const fs::path& path, bool& metadata_readable) {
  // The error_code overloads turn a failed lookup into a value instead of an exception. The status
  // call follows symbolic links, so a link to a model file counts as that file.
  std::error_code ec;
  auto status = fs::status(path, ec);
  metadata_readable = !ec && fs::exists(status);
  // A directory at the path leaves metadata_readable true but gives no size, which is how callers
  // tell "invalid" from "missing".
  if (!metadata_readable || !fs::is_regular_file(status)) return std::nullopt;
  auto size = fs::file_size(path, ec);
  // The file can vanish between the two lookups; that also ends as no size.
  if (ec) return std::nullopt;
  return size;
}

// Callers read the snapshot once and pass it on, so that the decisions of one call rest on the
// same worker state.
std::optional<Snapshot> snapshot_of(const SpeechModel& model) {
  if (!model.worker) return std::nullopt;
  return model.worker->snapshot();
}

}  // namespace

// expected_bytes is compared exactly with the file on disk: a file one byte shorter or longer
// counts as not installed. It has to change together with the file it describes.
ModelDescriptor server_descriptor() {
  return {
      .id = std::string(kServerModelId),
      .display_name = "Whisper Base English",
      .description = "On-device speech recognition",
      .file_name = "ggml-base.en.bin",
      .download_url = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin",
      .license = "MIT",
      .sha256 = "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002",
      .expected_bytes = 147'964'211,
  };
}

// file_name is also the name looked up in models_dir, so changing it makes a copy already on disk
// look missing.
ModelDescriptor in_process_descriptor() {
  return {
      .id = std::string(kInProcessModelId),
      .display_name = "Whisper Large v3 Turbo · Q5",
      .description = "Local speech recognition · runs inside Quorbit",
      .file_name = "ggml-large-v3-turbo-q5_0.bin",
      // A fixed revision, so that the digest below stays the file's.
      .download_url =
          "https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/"
          "ggml-large-v3-turbo-q5_0.bin",
      .license = "MIT",
      .sha256 = "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2",
      .expected_bytes = 574'041'195,
  };
}

// The current name wins over the older one. A variable set to an empty value still counts as set
// and stops the fallback.
std::optional<std::string> env_var(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise.
  std::string key(name);
  if (const char* v = std::getenv(key.c_str())) return std::string(v);
  constexpr std::string_view prefix = "QUORBIT_";
  if (!name.starts_with(prefix)) return std::nullopt;
  // For example QUORBIT_WHISPER_CLI is looked up again as TALVENMARK_WHISPER_CLI.
  std::string legacy = "TALVENMARK_" + std::string(name.substr(prefix.size()));
  if (const char* v = std::getenv(legacy.c_str())) return std::string(v);
  return std::nullopt;
}

// The order is the preference, since the constructor takes the first candidate that is a regular
// file. Nothing is checked for existence here.
std::vector<fs::path> server_candidates(const std::vector<fs::path>& speech_executables, const EnvReader& env) {
  std::vector<fs::path> out;
  if (auto server = env("QUORBIT_WHISPER_SERVER")) out.emplace_back(*server);
  // For example /opt/w/whisper-cli gives /opt/w/whisper-server, the server next to the named
  // program.
  if (auto cli = env("QUORBIT_WHISPER_CLI")) out.push_back(fs::path(*cli).replace_filename("whisper-server"));
  for (const auto& exe : speech_executables) out.push_back(fs::path(exe).replace_filename("whisper-server"));
  return out;
}

bool SpeechModel::installed_with(const std::optional<Snapshot>& snapshot) const {
  // The worker's verdict outranks the size: a file of the right length that it marked invalid is
  // not installed.
  if (snapshot && snapshot->invalid) return false;
  bool readable = false;
  auto size = regular_size(model_path, readable);
  if (!size) return false;
  // With a custom path 1,000,000 bytes is refused and 1,000,001 accepted; a catalogue file must
  // match to the byte.
  return custom ? *size > kCustomMinimumBytes : *size == descriptor.expected_bytes;
}

// Takes no download lock, so it may be called while download_mutex is held, as retry_startup does.
bool SpeechModel::installed() const { return installed_with(snapshot_of(*this)); }

// The first matching reason wins, so the order of the tests decides which sentence the user sees.
// It takes no lock itself; download_active is passed in because its callers already hold
// download_mutex, which cannot be locked twice.
std::optional<std::pair<std::string, std::string>> SpeechModel::recording_error(
    bool download_active, const std::optional<Snapshot>& snapshot) const {
  if (!worker)
    return std::pair{std::string("unavailable"),
                     std::string("The selected speech runtime is unavailable in this build. Choose another speech "
                                 "model in Settings → Models.")};
  // Tested before the file, so that a download in progress is not reported as a missing or
  // incomplete model.
  if (download_active)
    return std::pair{std::string("download"),
                     std::string("The speech model is still downloading or being verified. Wait for it to finish "
                                 "before recording.")};
  if (!installed_with(snapshot)) {
    // Looks at the file again only to choose the sentence: something at the path means a bad file,
    // nothing there means none was downloaded.
    bool readable = false;
    (void)regular_size(model_path, readable);
    return std::pair{std::string("model"),
                     std::string(readable ? "The speech model file is incomplete or invalid. Download it again in "
                                            "Settings → Models before recording."
                                          : "Download a speech model in Settings → Models before recording.")};
  }
  if (snapshot && snapshot->runtime_state == "stopped")
    return std::pair{std::string("unavailable"),
                     std::string("Speech recognition has stopped. Restart the app before recording.")};
  if (snapshot && snapshot->last_error)
    return std::pair{std::string("startup"), "Speech recognition could not start: " + *snapshot->last_error +
                                                 ". Retry startup in Settings → Models."};
  return std::nullopt;
}

// Holds download_mutex throughout, so the download fields and the recording error describe the
// same moment.
json::Value SpeechModel::status(std::string_view capture_backend) const {
  std::lock_guard lock(download_mutex);
  auto snapshot = snapshot_of(*this);
  bool is_installed = installed_with(snapshot);
  bool readable = false;
  (void)regular_size(model_path, readable);
  auto problem = recording_error(download.active.has_value(), snapshot);

  json::Value error = nullptr;
  json::Value error_kind = nullptr;
  // A download error matters only while the file is not installed; once it is, the worker's error
  // takes its place.
  if (!is_installed && download.last_error) {
    error = *download.last_error;
    error_kind = "download";
  } else {
    // The two fields are set independently: a missing file with no worker error gives a null error
    // with the kind "model".
    if (snapshot && snapshot->last_error) error = *snapshot->last_error;
    if (problem) error_kind = problem->first;
  }
  // std::map gives the keys in sorted order.
  std::map<std::string, json::Value> fields{
      {"id", descriptor.id},
      {"display_name", descriptor.display_name},
      {"expected_bytes", descriptor.expected_bytes},
      {"license", descriptor.license},
      {"capture_backend", std::string(capture_backend)},
      {"backend_available", worker != nullptr},
      {"runtime_state", snapshot ? snapshot->runtime_state : std::string("unavailable")},
      {"idle_timeout_secs", nullptr},
      {"executable", executable ? json::Value(executable->string()) : json::Value(nullptr)},
      {"model_path", model_path.string()},
      {"installed", is_installed},
      {"model_state", is_installed ? "installed" : (readable ? "invalid" : "missing")},
      {"ready", !problem.has_value()},
      {"downloading", download.active.has_value()},
      {"fraction", std::isfinite(download.fraction) ? json::Value(download.fraction) : json::Value(nullptr)},
      {"verifying", download.verifying},
      {"error", error},
      {"error_kind", error_kind},
  };
  json::Value out = json::Value::object();
  // Inserting in the map's order is what puts the object's keys in sorted order.
  for (auto& [key, value] : fields) out[key] = std::move(value);
  return out;
}

std::expected<void, std::string> SpeechModel::preflight() const {
  std::lock_guard lock(download_mutex);
  if (auto problem = recording_error(download.active.has_value(), snapshot_of(*this))) return sentence(problem->second);
  return {};
}

SpeechState::SpeechState(const Options& options)
    : capture_backend_(options.native_capture ? "native" : "web"),
      registry_(std::make_shared<process::ChildRegistry>()) {
  const auto& env = options.env;
  std::optional<fs::path> executable;
  // Candidates that do not exist or cannot be examined are skipped without an error.
  for (const auto& candidate : server_candidates(options.speech_executables, env)) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) {
      executable = candidate;
      break;
    }
  }

  auto server = std::make_unique<SpeechModel>();
  server->descriptor = options.engines.server_descriptor;
  if (auto custom = env("QUORBIT_WHISPER_MODEL")) {
    server->model_path = *custom;
    server->custom = true;
  } else {
    server->model_path = options.models_dir / server->descriptor.file_name;
  }
  server->executable = executable;
  // Without a program the model stays in the catalogue but has no worker, and recording_error
  // reports it as unavailable.
  if (executable) {
    auto engine = options.engines.server ? options.engines.server(*executable, server->model_path, registry_)
                                         : std::make_unique<ServerBackend>(*executable, server->model_path, registry_);
    // Both workers share stop_ and registry_, so one call of stop() reaches them together.
    server->worker = std::make_unique<SpeechWorker>(std::move(engine), stop_, registry_, options.changed);
  }
  models_.push_back(std::move(server));

  auto local = std::make_unique<SpeechModel>();
  local->descriptor = options.engines.in_process_descriptor;
  local->model_path = options.models_dir / local->descriptor.file_name;
  // This engine needs no separate program, so its worker is made even when the model file is
  // absent.
  auto engine = options.engines.in_process ? options.engines.in_process(local->model_path, local->descriptor)
                                           : std::make_unique<InProcessBackend>(local->model_path, local->descriptor);
  local->worker = std::make_unique<SpeechWorker>(std::move(engine), stop_, registry_, options.changed);
  models_.push_back(std::move(local));

  // An unknown stored id falls back to the server model, in memory only.
  selected_ = find(options.selected_id) ? options.selected_id : std::string(kServerModelId);
  // Must come last, because it looks up selected_ in the finished models_.
  prewarm_if_selected();
}

SpeechState::~SpeechState() { stop(); }

// Needs no lock, because models_ does not change after construction; the pointer stays valid as
// long as the state lives.
SpeechModel* SpeechState::find(std::string_view id) {
  for (auto& model : models_)
    if (model->descriptor.id == id) return model.get();
  return nullptr;
}

const SpeechModel* SpeechState::find(std::string_view id) const {
  return const_cast<SpeechState*>(this)->find(id);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

std::string SpeechState::selected_id() const {
  std::lock_guard lock(selection_mutex_);
  return selected_;
}

// The caller must hold selection_mutex_; locking it here again would deadlock.
json::Value SpeechState::status_locked() const {
  const auto* model = find(selected_);
  return model ? model->status(capture_backend_) : json::Value(nullptr);
}

json::Value SpeechState::status() const {
  std::lock_guard lock(selection_mutex_);
  return status_locked();
}

json::Value SpeechState::catalog() const {
  // Held over the whole loop, so that selected_model and the entries belong to the same selection.
  std::lock_guard lock(selection_mutex_);
  json::Value models = json::Value::array();
  for (const auto& model : models_) models.push_back(model->status(capture_backend_));
  json::Value out = json::Value::object();
  out["selected_model"] = selected_;
  out["models"] = std::move(models);
  return out;
}

void SpeechState::prewarm_locked(SpeechModel& model) {
  if (!model.worker) return;
  auto snapshot = model.worker->snapshot();
  // A model that is not installed is passed over silently; its status already carries the reason.
  if (snapshot.invalid || !model.installed_with(snapshot)) return;
  model.worker->prewarm();
}

std::expected<void, std::string> SpeechState::select(const std::string& id) {
  auto* wanted = find(id);
  if (!wanted) return sentence("Choose a supported speech model.");
  std::lock_guard lock(selection_mutex_);
  // Choosing the current model again skips the unload and only prewarms it.
  if (id != selected_) {
    auto* current = find(selected_);
    if (!current) return sentence("Choose a supported speech model.");
    // The old engine is told to unload before the new one is prewarmed.
    if (current->worker) current->worker->unload();
    selected_ = id;
  }
  // Selecting a model that is not installed still succeeds; it is just not loaded yet.
  prewarm_locked(*wanted);
  return {};
}

std::expected<void, std::string> SpeechState::preflight() const {
  if (stop_.is_cancelled()) return sentence("Speech recognition has stopped. Restart the app before recording.");
  std::lock_guard lock(selection_mutex_);
  const auto* model = find(selected_);
  if (!model) return sentence("Choose a supported speech model.");
  return model->preflight();
}

std::expected<void, std::string> SpeechState::retry_startup(const std::string& id) {
  std::lock_guard lock(selection_mutex_);
  // Only the selected engine is kept warm, so a retry for another model is refused.
  if (id != selected_) return sentence("Select this speech model before retrying startup.");
  if (stop_.is_cancelled()) return sentence("Speech recognition has stopped. Restart the app.");
  auto* model = find(id);
  if (!model) return sentence("Choose a supported speech model.");
  if (!model->worker) return sentence("The speech runtime is unavailable in this build.");
  std::lock_guard download_lock(model->download_mutex);
  if (model->download.active) return sentence("Wait for the speech model download to finish before retrying startup.");
  if (!model->installed()) return sentence("The speech model is missing or invalid. Download it in Settings → Models.");
  // Otherwise an old download error would show up again if the file later went missing.
  model->download.last_error.reset();
  model->worker->prewarm();
  return {};
}

void SpeechState::prewarm_if_selected(const std::optional<std::string>& id) {
  std::lock_guard lock(selection_mutex_);
  // A caller that names a model gets nothing when the selection has moved on meanwhile, so an
  // unselected engine is not loaded.
  if (id && *id != selected_) return;
  if (auto* model = find(selected_)) prewarm_locked(*model);
}

// The order matters: the flag goes first so that new recordings and retries are refused, then
// downloads are cancelled, then the server child is ended, and the workers are stopped last so
// that none is left waiting on a live child.
void SpeechState::stop() {
  stop_.cancel();
  for (auto& model : models_) {
    std::lock_guard lock(model->download_mutex);
    if (model->download.active) model->download.active->cancel();
  }
  registry_->stop();
  // No lock is held here: a worker may be inside the changed callback, and announcing the status
  // needs the selection and download locks.
  for (auto& model : models_)
    if (model->worker) model->worker->stop();
}

// Each object is built under its own locking, released before its event goes out, so a handler may
// call back into the state. The selection can change between the two events.
void emit_status(const SpeechState& state, EventSink& events) {
  events.emit("speech-status-changed", state.status());
  events.emit("speech-models-changed", state.catalog());
}

}  // namespace quorbit::core::speech
