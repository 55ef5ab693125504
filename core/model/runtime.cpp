// The model runtime; the objects, locks and calling order are in runtime.h.
#include "core/model/runtime.h"

#include <iostream>

#include <fmt/format.h>

#include "core/ids/ids.h"

namespace quorbit::core::model {

namespace {

// Runs the local model server, its downloads and its status reports for many threads, and turns
// their states into JSON for the windows. A model request goes through start_request, send and
// finish_request; the server mutex stays held for a whole start, so callers that arrive meanwhile
// wait and then reuse the outcome. Status readers don't wait: they fall back on last_status_ when
// the server is busy. Downloads run on the blocking pool, with downloads_ marking which models
// have one. stop() cancels the shutdown flag, which the watchdog, warm-ups and downloads check.
json::Value object_with(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Value out = json::Value::object();
  for (const auto& [key, value] : members) out[key] = value;
  return out;
}

json::Value download_state_object(const DownloadState& state) {
  switch (state.kind) {
    case DownloadState::Kind::not_downloaded:
      return object_with({{"state", "not_downloaded"}});
    case DownloadState::Kind::downloading:
      return object_with(
          {{"bytes", state.bytes}, {"fraction", state.fraction}, {"state", "downloading"}, {"total", state.total}});
    case DownloadState::Kind::verifying:
      return object_with({{"state", "verifying"}});
    case DownloadState::Kind::ready:
      return object_with({{"state", "ready"}});
    case DownloadState::Kind::failed:
      return object_with({{"message", state.message}, {"state", "failed"}});
  }
  // Reached only by a kind outside the enumerators. With no default label above, a compiler that
  // warns about unhandled enumerators will point here when a kind is added.
  return json::Value::object();
}

// The closure owns the prefix, so the returned function stays valid after the caller's string is
// gone.
std::function<void(const std::string&)> stderr_log(std::string prefix) {
  return [prefix = std::move(prefix)](const std::string& line) { std::cerr << prefix << line << '\n'; };
}

std::string with_origin(const std::string& url, const std::string& origin) {
  if (origin.empty()) return url;
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  auto path = url.find('/', scheme + 3);
  return origin + (path == std::string::npos ? std::string() : url.substr(path));
}

}  // namespace

std::shared_ptr<ModelRuntime> ModelRuntime::create(const StoreLocation& location, EventSink& events, Options options) {
  // The defaults must be in place before construction, because the constructor hands server_log on
  // to server_.
  if (!options.server_log) options.server_log = stderr_log("llama: ");
  if (!options.download_log) options.download_log = stderr_log("download: ");
  // The constructor is private, which rules out std::make_shared. Shared ownership is required:
  // warm() and start_download() call shared_from_this().
  return std::shared_ptr<ModelRuntime>(new ModelRuntime(location, events, std::move(options)));
}

// Members are initialised in the order the class declares them, and this list depends on it:
// shutdown_, registry_ and api_key_ must exist before sidecar_ takes them, and options_ before
// server_ reads from it.
ModelRuntime::ModelRuntime(const StoreLocation& location, EventSink& events, Options options)
    : location_(location),
      events_(events),
      options_(std::move(options)),
      registry_(std::make_shared<process::ChildRegistry>()),
      api_key_(new_secret_key().value_or("")),
      sidecar_(shutdown_, registry_, api_key_),
      server_(location, options_.models, options_.server, sidecar_, system_clock(), options_.server_log),
      downloader_(location, options_.models),
      last_status_(object_with({{"state", "stopped"}})) {
  // Downloads get their descriptor from options_.models through find_model, so the rewritten
  // address reaches run_download.
  for (auto& model : options_.models) model.download_url = with_origin(model.download_url, options_.download_origin);
}

ModelRuntime::~ModelRuntime() {
  stop();
  // The watchdog thread uses this object through a raw pointer, so it must be joined while the
  // members still exist. The cancelled shutdown flag from stop() ends its loop.
  if (watchdog_.joinable()) {
    watchdog_.request_stop();
    watchdog_.join();
  }
}

std::optional<LocalModelDescriptor> ModelRuntime::find_model(const std::string& id) const {
  for (const auto& model : options_.models) {
    if (model.id == id) return model;
  }
  return std::nullopt;
}

// The reason of a failure goes under "detail" here but under "message" in a download state, so
// readers of the two objects need different keys.
json::Value ModelRuntime::server_state(const LocalModelServerStatus& status) {
  switch (status.kind) {
    case LocalModelServerStatus::Kind::not_running:
      return object_with({{"state", "stopped"}});
    case LocalModelServerStatus::Kind::starting:
      return object_with({{"state", "starting"}});
    case LocalModelServerStatus::Kind::ready:
      return object_with({{"port", status.port}, {"state", "ready"}});
    case LocalModelServerStatus::Kind::failed:
      return object_with({{"detail", status.message}, {"state", "failed"}});
  }
  return json::Value::object();
}

json::Value ModelRuntime::status_from_last_locked() const {
  auto executable = location_.server_executable();
  // Starting and failed count as not stopped, so they carry a model name too; only "stopped" gives
  // null.
  bool stopped = last_status_.value("state", "") == "stopped";
  return object_with({{"executable", executable ? json::Value(executable->string()) : json::Value(nullptr)},
                      {"idle_timeout_secs", 300},
                      {"model", stopped ? json::Value(nullptr) : json::Value(std::string(default_local_model))},
                      {"state", last_status_}});
}

// Takes last_status_mutex_ before the server, the reverse of start_request. That cannot deadlock
// only because the server is try-locked; a blocking lock here could. While a start holds the
// server, the stored state is returned as it is, which is how windows see "starting".
json::Value ModelRuntime::status() {
  std::lock_guard last(last_status_mutex_);
  if (std::unique_lock server(server_mutex_, std::try_to_lock); server.owns_lock()) {
    last_status_ = server_state(server_.effective_status());
  }
  return status_from_last_locked();
}

// Call this with neither the server mutex nor last_status_mutex_ held: status() locks both, and a
// std::mutex must not be locked or try-locked again by the thread that owns it.
void ModelRuntime::emit_status() { events_.emit("server-status-changed", status()); }

std::expected<std::string, std::string> ModelRuntime::start_request(const std::string& model_id) {
  // Taken before the lock, so it marks when the request began to wait. If it arrives at second 10
  // and the running start fails at second 60, 60 >= 10 and the failure is shared; a request
  // arriving at second 61 makes its own attempt.
  const auto arrived = system_clock().steady();
  std::unique_lock server(server_mutex_);
  // A start for this model failed while this request waited for the server (a warm-up
  // began it): its answer is this request's too. Starting again would keep the user
  // waiting twice the start-up limit for the same failure.
  if (!server_.reusable_for(model_id) && failed_start_ && failed_start_->model == model_id &&
      failed_start_->ended >= arrived && server_.stored_status().kind == LocalModelServerStatus::Kind::failed) {
    return std::unexpected(ai_error::local_server_failed(server_.stored_status().message).message);
  }
  if (!server_.reusable_for(model_id)) {
    // Built under last_status_mutex_ but sent after that lock is released, so the event sink does
    // not run inside it.
    json::Value announced;
    {
      std::lock_guard last(last_status_mutex_);
      last_status_ = object_with({{"state", "starting"}});
      announced = status_from_last_locked();
    }
    // Built without touching the server mutex, which this thread holds.
    events_.emit("server-status-changed", announced);
  }
  std::expected<std::string, std::string> result;
  // Liveness is checked afresh here, since the process can die at any moment. A reusable server is
  // known to have a port, which makes the dereference below valid.
  if (server_.reusable_for(model_id)) {
    result = base_url_for_port(*server_.port());
  } else if (auto started = server_.start(model_id); !started) {
    result = std::unexpected(started.error().message);
    // Recorded while the server is still locked, so requests queued behind this start see the
    // failure as soon as they get the mutex.
    failed_start_ = FailedStart{model_id, system_clock().steady()};
  } else if (server_.reusable_for(model_id)) {
    result = base_url_for_port(*started);
  } else {
    // The start succeeded but the process ended before this check, so the caller gets a failure
    // rather than the address of a dead server.
    result = std::unexpected(ai_error::local_server_failed(server_.effective_status().description()).message);
  }
  {
    std::lock_guard last(last_status_mutex_);
    last_status_ = server_state(server_.effective_status());
  }
  if (result) {
    // Counted before the mutex is released. Otherwise the idle check or a deletion could stop the
    // server between this return and the caller's request.
    ++server_.in_flight;
    server_.last_used = system_clock().steady();
  }
  // Must come before emit_status(), which try-locks this same mutex.
  server.unlock();
  emit_status();
  return result;
}

void ModelRuntime::finish_request() {
  std::lock_guard server(server_mutex_);
  // The count is unsigned: one call too many at 0 would wrap it to 4294967295, and the server
  // would then look busy to the idle check and to delete_model.
  if (server_.in_flight > 0) --server_.in_flight;
  // The idle period runs from the end of the latest request, not from its start.
  server_.last_used = system_clock().steady();
}

namespace {

// "http://127.0.0.1:{port}" of a request's address (scheme, host and port, no path).
std::string origin_of(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  // When no slash follows the host, find gives npos and substr takes the whole address.
  return url.substr(0, url.find('/', scheme + 3));
}

// Reads the digits after the last colon. In an address without a port that colon belongs to the
// scheme, so std::stoul meets "//" and throws, which ends as nullopt.
std::optional<std::uint16_t> port_of(const std::string& origin) {
  auto colon = origin.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  try {
    auto port = std::stoul(origin.substr(colon + 1));
    // The range is checked before narrowing: 70000 would otherwise turn into port 4464.
    if (port > 0 && port <= 65535) return static_cast<std::uint16_t>(port);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::expected<Reply, RequestError> ModelRuntime::send(const JsonRequest& request, const RetryPolicy& policy,
                                                      const CancelCheck& cancelled, const LogSink& log) {
  const std::string origin = origin_of(request.url);
  // Only a starting value, needed because reply outlives the block below; the client's answer
  // replaces it.
  std::expected<Reply, RequestError> reply = std::unexpected(RequestError::cancelled());
  bool silent = false;
  {
    AnswerWatch watch(origin + "/health", options_.answer_watch);
    // The client sees a single cancel signal for two causes, the caller's wish and a silent
    // server. Which one it was is worked out afterwards.
    reply = Client{}.send(
        request, policy, [&] { return (cancelled && cancelled()) || watch.silent(); }, log);
    // The caller's own cancellation wins when both happened, so a cancelled request doesn't bring
    // the server down.
    silent =
        !reply && reply.error().kind == RequestErrorKind::cancelled && watch.silent() && !(cancelled && cancelled());
  }
  if (!silent) return reply;
  {
    std::lock_guard server(server_mutex_);
    // Only the server the request went to: a newer one (after a restart) is left alone.
    if (server_.has_child() && server_.port() == port_of(origin)) {
      server_.give_up_silent(options_.answer_watch.limit);
      std::lock_guard last(last_status_mutex_);
      last_status_ = server_state(server_.effective_status());
    }
  }
  emit_status();
  // The client reported a cancellation, but the caller didn't ask for one, so it is turned into a
  // time-out. The in-flight count is untouched here: finish_request() is still due.
  TransportError timed_out{TransportErrorKind::timed_out, {}};
  return std::unexpected(RequestError{RequestErrorKind::transport, timed_out.message(), std::nullopt, timed_out});
}

Headers ModelRuntime::request_headers() const { return {{"Authorization", "Bearer " + api_key_}}; }

std::uint32_t ModelRuntime::in_flight() {
  std::lock_guard server(server_mutex_);
  return server_.in_flight;
}

void ModelRuntime::warm(std::function<std::expected<std::string, std::string>()> chosen_model) {
  if (shutdown_.is_cancelled()) return;
  // The exchange lets one warm-up through at a time; a call made while one is queued or running
  // returns at once. Both the end of the task and a refused post must clear the flag, or no later
  // warm-up could run.
  if (warming_.exchange(true, std::memory_order_acq_rel)) return;
  // The task holds a reference of its own, so the runtime cannot be destroyed while the task is
  // queued or running.
  auto self = shared_from_this();
  bool posted = blocking_pool().post([self, chosen_model = std::move(chosen_model)] {
    auto id = chosen_model ? chosen_model() : std::unexpected(std::string("No model is chosen."));
    if (!id) {
      std::cerr << "Model warmup failed: " << id.error() << '\n';
    } else if (!self->shutdown_.is_cancelled()) {
      auto model = self->find_model(*id);
      if (model && self->location_.is_downloaded(*model)) {
        auto started = self->start_request(*id);
        if (started) {
          // start_request counted a request that will never be sent. Giving it back at once lets
          // the idle check unload the model if nobody uses it.
          self->finish_request();
        } else {
          std::cerr << "Model warmup failed: " << started.error() << '\n';
        }
      }
    }
    self->warming_.store(false, std::memory_order_release);
  });
  if (!posted) warming_.store(false, std::memory_order_release);
}

void ModelRuntime::stop() {
  // The flag is cancelled before downloads_mutex_ is taken; start_download relies on that order.
  shutdown_.cancel();
  admission_.close();
  registry_->stop();
  {
    std::lock_guard downloads(downloads_mutex_);
    for (auto& [id, flag] : downloads_) flag.cancel();
  }
  // A start in progress holds the server: its process is already dead and its next
  // is_alive fails, so nothing more is needed here.
  if (std::unique_lock server(server_mutex_, std::try_to_lock); server.owns_lock()) server_.stop();
}

// Must not lock downloads_mutex_, since start_download calls this while holding it.
std::expected<json::Value, std::string> ModelRuntime::local_status(const std::string& model_id) {
  auto model = find_model(model_id);
  if (!model) return std::unexpected(std::string("Unknown local model."));
  DownloadState state;
  {
    std::lock_guard downloader(downloader_mutex_);
    state = downloader_.state(*model);
  }
  return local_status_object(*model, state);
}

json::Value ModelRuntime::local_status_object(const LocalModelDescriptor& model, const DownloadState& state) const {
  return object_with({{"file_path", location_.file_path(model).string()},
                      {"model", model.id},
                      {"partial_bytes", Downloader::partial_bytes(location_, model)},
                      {"state", download_state_object(state)}});
}

bool ModelRuntime::watchdog_pass() {
  bool unloaded = false;
  bool ended = false;
  if (std::unique_lock server(server_mutex_, std::try_to_lock); server.owns_lock()) {
    unloaded = server_.tick();
    // A server that ended on its own is let go now, and the windows hear of it now, not
    // at the next request.
    ended = !unloaded && server_.drop_if_ended();
  }
  // Sent once the server lock has gone out of scope, as emit_status() requires. When the server
  // was busy, the pass did nothing and the next one tries again.
  if (unloaded || ended) emit_status();
  return unloaded;
}

void ModelRuntime::start_watchdog() {
  watchdog_ = std::jthread([this](const std::stop_token& stop) {
    while (!stop.stop_requested() && !shutdown_.is_cancelled()) {
      // The wait comes first, so the first pass runs about a second after the thread starts.
      if (shutdown_.wait_for(std::chrono::seconds(1))) break;
      watchdog_pass();
    }
  });
}

bool ModelRuntime::download_running(const std::string& model_id) {
  std::lock_guard downloads(downloads_mutex_);
  return downloads_.contains(model_id);
}

void ModelRuntime::on_download_complete(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex_);
  download_complete_ = std::move(hook);
}

std::expected<json::Value, std::string> ModelRuntime::start_download(const std::string& model_id) {
  auto model = find_model(model_id);
  if (!model) return std::unexpected(std::string("Unknown local model."));
  CancelFlag flag;
  {
    std::lock_guard downloads(downloads_mutex_);
    // A repeated request, or one for a model already on disk, is no error: it gets the present
    // state.
    if (downloads_.contains(model_id) || location_.is_downloaded(*model)) return local_status(model_id);
    // Checked under downloads_mutex_. stop() cancels the flag first and then walks downloads_
    // under the same mutex, so either this check sees the shutdown or that walk finds the new
    // entry.
    if (shutdown_.is_cancelled()) return std::unexpected(std::string("The application is shutting down."));
    downloads_.emplace(model_id, flag);
    std::lock_guard downloader(downloader_mutex_);
    downloader_.record(model_id, DownloadState::downloading(0, model->expected_bytes));
  }
  // Read before the task is posted, so the answer shows the beginning of the download and not
  // whatever point the worker has reached.
  auto status = local_status(model_id);
  if (!status) return status;
  auto self = shared_from_this();
  bool posted = blocking_pool().post([self, model = *model, flag] { self->run_download(model, flag); });
  if (!posted) {
    std::lock_guard downloads(downloads_mutex_);
    // No worker will remove this entry, and while it stays the model counts as downloading and
    // cannot be deleted.
    downloads_.erase(model_id);
  }
  return status;
}

void ModelRuntime::run_download(const LocalModelDescriptor& model, const CancelFlag& flag) {
  auto cancelled = [flag, shutdown = shutdown_] { return flag.is_cancelled() || shutdown.is_cancelled(); };
  CurlHttpStream http(cancelled);
  DiskFiles files(location_.models_dir, model);
  DownloadContext context{&http, &files, &system_clock(), cancelled, options_.download_log};
  // The record is written under the lock, but local_status() takes that same lock, so the event
  // has to be built after the block closes.
  auto report = [&](const DownloadState& state) {
    {
      std::lock_guard downloader(downloader_mutex_);
      downloader_.record(model.id, state);
    }
    if (auto status = local_status(model.id)) events_.emit("model-download-progress", *status);
  };
  download(model, context, report);
  {
    std::lock_guard downloads(downloads_mutex_);
    // Removed before the last event, so a window that reacts by deleting the model or starting
    // again no longer finds a download in the way.
    downloads_.erase(model.id);
  }
  if (auto status = local_status(model.id)) events_.emit("model-download-progress", *status);
  // Completion is judged by the model being on disk, not by an answer from download().
  if (!flag.is_cancelled() && location_.is_downloaded(model)) {
    std::function<void()> hook;
    {
      std::lock_guard lock(hook_mutex_);
      // Copied and then called without the lock, so a hook may itself call on_download_complete().
      hook = download_complete_;
    }
    if (hook) hook();
  }
}

// Only raises the flag. The entry stays until run_download has finished, so the returned state can
// still be "downloading"; with no download running, this just reports the state.
std::expected<json::Value, std::string> ModelRuntime::cancel_download(const std::string& model_id) {
  {
    std::lock_guard downloads(downloads_mutex_);
    if (auto it = downloads_.find(model_id); it != downloads_.end()) it->second.cancel();
  }
  return local_status(model_id);
}

std::expected<json::Value, std::string> ModelRuntime::delete_model(const std::string& model_id) {
  auto model = find_model(model_id);
  if (!model) return std::unexpected(std::string("Unknown local model."));
  {
    // Held until the files are gone: a download started after the check would
    // otherwise write into a partial file we are about to delete.
    std::lock_guard downloads(downloads_mutex_);
    if (downloads_.contains(model_id)) {
      return std::unexpected(std::string("Cancel the download and wait for it to stop before deleting the model."));
    }
    // Blocks while a start is running. Requests are counted under this mutex, so none can begin
    // between the check and the removal.
    std::lock_guard server(server_mutex_);
    if (server_.in_flight != 0) {
      return std::unexpected(std::string("Wait for active annotation requests to finish before deleting the model."));
    }
    // Stopped before the removal, so no server is still using the file.
    server_.stop();
    for (const auto& path : {location_.file_path(*model), location_.partial_file_path(*model)}) {
      std::error_code error;
      std::filesystem::remove(path, error);
      // A missing file counts as deleted; commonly just one of the two exists. Another error
      // returns at once and leaves any later path untouched.
      if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(error.message());
    }
  }
  {
    std::lock_guard downloader(downloader_mutex_);
    downloader_.refresh(location_);
  }
  auto status = local_status(model_id);
  if (!status) return status;
  events_.emit("model-download-progress", *status);
  emit_status();
  return status;
}

}  // namespace quorbit::core::model
