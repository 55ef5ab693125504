// Speech model downloads over the model store's downloader; see downloads.h.
#include "core/speech/downloads.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/model/downloader.h"
#include "core/speech/internal.h"

namespace quorbit::core::speech {
namespace {

namespace fs = std::filesystem;
using model::DownloadState;

constexpr std::string_view kUnsupported = "Choose a supported speech model.";
constexpr std::string_view kCustom = "Custom speech model files are managed outside this app.";

void notify(const std::function<void()>& changed) {
  if (changed) changed();
}

// The model file is a regular file of exactly the expected size and the engine has not
// refused it: nothing to download. (The digest is checked by the engine when it loads.)
bool complete(const SpeechModel& entry) {
  if (entry.worker && entry.worker->snapshot().invalid) return false;
  std::error_code ec;
  if (!fs::is_regular_file(entry.model_path, ec)) return false;
  auto size = fs::file_size(entry.model_path, ec);
  return !ec && size == entry.descriptor.expected_bytes;
}

// Removes `path` when its metadata can be read; the system's sentence when removal fails.
std::expected<void, std::string> remove_if_present(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return {};
  if (!fs::remove(path, ec) && ec) return std::unexpected(ec.message());
  return {};
}

fs::path partial_path(const fs::path& model_path) {
  fs::path partial = model_path;
  partial += ".part";
  return partial;
}

}  // namespace

std::expected<json::Value, std::string> download_speech_model(const std::shared_ptr<SpeechState>& state,
                                                              const std::optional<std::string>& id,
                                                              const DownloadHooks& hooks) {
  std::string wanted = id ? *id : state->selected_id();
  auto* entry = state->find(wanted);
  if (!entry) return sentence(kUnsupported);
  if (entry->custom) return sentence(kCustom);
  if (!entry->worker) return sentence("The speech runtime is unavailable in this build.");

  if (complete(*entry)) {
    if (wanted == state->selected_id()) {
      if (auto retried = state->retry_startup(wanted); !retried) return std::unexpected(retried.error());
    }
    notify(hooks.changed);
    return state->status();
  }

  CancelFlag cancel;
  bool running = false;
  {
    // The status is read after this lock is let go: reading it takes the state's lock
    // and then this one, and taking them the other way round deadlocks with a progress
    // report that reads the status.
    std::lock_guard lock(entry->download_mutex);
    running = entry->download.active.has_value();
    if (!running) {
      entry->download.last_error.reset();
      entry->download.active = cancel;
      entry->download.fraction = 0;
      entry->download.verifying = false;
    }
  }
  if (running) return state->status();  // one task per model
  auto result = state->status();
  auto task = [state, wanted, cancel, changed = hooks.changed] {
    run_speech_download(*state, wanted, cancel, changed);
  };
  if (hooks.spawn) {
    hooks.spawn(std::move(task));
  } else if (!blocking_pool().post(std::move(task))) {
    // Only at exit: the pool has stopped, so no task will clear the flag.
    std::lock_guard lock(entry->download_mutex);
    entry->download.active.reset();
  }
  notify(hooks.changed);
  return result;
}

void run_speech_download(SpeechState& state, const std::string& id, const CancelFlag& cancel,
                         const std::function<void()>& changed) {
  auto* entry = state.find(id);
  if (!entry) return;

  // The downloader writes "<models_dir>/<file_name>" and its ".part": point both at
  // exactly this model's path.
  model::StoreLocation location;
  location.models_dir = entry->model_path.parent_path();
  ModelDescriptor descriptor = entry->descriptor;
  descriptor.file_name = entry->model_path.filename().string();

  auto report = [entry, &changed](const DownloadState& progress) {
    {
      std::lock_guard lock(entry->download_mutex);
      if (progress.kind == DownloadState::Kind::downloading) {
        entry->download.fraction = std::min(progress.fraction, 1.0);
        entry->download.verifying = false;
      } else if (progress.kind == DownloadState::Kind::verifying) {
        entry->download.verifying = true;
      }
    }
    notify(changed);
  };
  DownloadState final_state = model::download_file(descriptor, location, cancel, report);

  {
    std::lock_guard lock(entry->download_mutex);
    if (final_state.kind == DownloadState::Kind::ready) {
      if (entry->worker) entry->worker->model_replaced();
      entry->download.last_error.reset();
    } else if (final_state.kind == DownloadState::Kind::failed) {
      entry->download.last_error = final_state.message;
    } else {
      entry->download.last_error.reset();  // cancelled: no error to show
    }
    entry->download.active.reset();
    entry->download.verifying = false;
  }
  state.prewarm_if_selected(id);
  notify(changed);
}

std::expected<json::Value, std::string> cancel_speech_download(SpeechState& state, const std::string& id) {
  auto* entry = state.find(id);
  if (!entry) return sentence(kUnsupported);
  {
    std::lock_guard lock(entry->download_mutex);
    // The task sees the flag at its next read, then clears the status and reports.
    if (entry->download.active) entry->download.active->cancel();
  }
  return state.catalog();
}

std::expected<json::Value, std::string> delete_speech_model(SpeechState& state, const std::string& id,
                                                            const std::function<void()>& changed) {
  {
    auto selection = state.lock_selection();
    if (id == state.selected_locked()) return sentence("Choose another speech model before deleting this one.");
    auto* entry = state.find(id);
    if (!entry) return sentence(kUnsupported);
    std::lock_guard lock(entry->download_mutex);
    if (entry->download.active) return sentence("Cancel the download and wait for it to stop first.");
    if (entry->custom) return sentence(kCustom);
    if (entry->worker) {
      auto runtime = entry->worker->snapshot().runtime_state;
      if (runtime != "cold" && runtime != "stopped")
        return sentence("Wait for speech recognition to finish before deleting this model.");
    }
    if (auto removed = remove_if_present(entry->model_path); !removed) return std::unexpected(removed.error());
    if (auto removed = remove_if_present(partial_path(entry->model_path)); !removed)
      return std::unexpected(removed.error());
  }
  notify(changed);
  return state.catalog();
}

}  // namespace quorbit::core::speech
