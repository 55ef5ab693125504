// The application's activity state; the wire forms and threading are in state.h.
#include "core/activity/state.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/files/io.h"
#include "core/ids/ids.h"
#include "core/settings/text.h"

namespace quorbit::core::activity {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTailLines = 120;
constexpr std::array<std::string_view, 6> kQueueStatuses = {"queued",    "running", "transcribing",
                                                            "completed", "failed",  "canceled"};

bool is_editor_label(std::string_view label) { return label == "editor" || label.starts_with("editor-"); }

bool is_live(std::string_view status) { return status == "queued" || status == "running" || status == "transcribing"; }

json::Value entry_wire(const Entry& e) {
  json::Value v = json::Value::object();
  v["id"] = e.id;
  v["kind"] = wire_name(e.kind);
  v["instruction"] = e.title;
  std::optional<std::string> detail;
  switch (e.status.code) {
    case Status::Code::InFlight:
      v["status"] = "running";
      break;
    case Status::Code::Success:
      v["status"] = "completed";
      for (const auto& d : e.details) {
        if (d.label == "result" || d.label == "reply") detail = d.value;  // the last one wins
      }
      break;
    case Status::Code::Failed:
      v["status"] = "failed";
      detail = e.status.message;
      break;
    case Status::Code::Cancelled:
      v["status"] = "canceled";
      detail = "Cancelled.";
      break;
  }
  v["timestamp"] = e.startedAt * 1000.0;
  if (e.finishedAt) v["finished_at"] = *e.finishedAt * 1000.0;
  if (detail) v["detail"] = *detail;
  json::Value details = json::Value::array();
  for (const auto& d : e.details) details.push_back(json::Value{{"label", d.label}, {"value", d.value}});
  v["details"] = std::move(details);
  v["turn"] = e.turn ? json::Value(*e.turn) : json::Value(nullptr);
  auto first = [&](std::string_view label) -> json::Value {
    for (const auto& d : e.details) {
      if (d.label == label) return d.value;
    }
    return nullptr;
  };
  v["owner"] = first("editor");
  v["request_id"] = first("request id");
  return v;
}

// An unreadable file is renamed beside itself before anything replaces it.
std::expected<fs::path, std::string> preserve(const fs::path& path) {
  fs::path kept = path;
  kept.replace_extension(fmt::format("corrupt-{}.json", new_uuid()));
  if (files::io::rename(path.c_str(), kept.c_str()) != 0) {
    return std::unexpected(fmt::format("Could not preserve the damaged activity log: {}", std::strerror(errno)));
  }
  return kept;
}

}  // namespace

std::string seconds_text(std::chrono::duration<double> elapsed) {
  return fmt::format("{:.3f} seconds", elapsed.count());
}

// ---- storage ------------------------------------------------------------------------------

std::optional<std::string> AtomicStorage::load() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::expected<void, std::string> AtomicStorage::save(std::string_view bytes) {
  const fs::path parent = path_.parent_path();
  if (parent.empty()) return std::unexpected("Invalid activity path.");
  if (auto made = files::create_private_folders(parent); !made) return std::unexpected(made.error().message);
  auto written = files::atomic_replace(path_, bytes);
  if (!written) return std::unexpected(written.error().message);
  return {};
}

std::expected<void, std::string> AtomicStorage::clear() {
  if (files::io::unlink(path_.c_str()) != 0 && errno != ENOENT) {  // a missing file is fine
    return std::unexpected(fmt::format("Could not remove {}: {}", path_.string(), std::strerror(errno)));
  }
  return {};
}

json::Result<void> decode(const json::Value& value, QueueRequest& out) {
  return json::Fields("struct QueueRequest")
      .required("id", out.id)
      .required("turn", out.turn)
      .required("instruction", out.instruction)
      .required("status", out.status)
      .optional("detail", out.detail)
      .ignore_unknown()
      .read(value);
}

// ---- state --------------------------------------------------------------------------------

ActivityState::ActivityState(Dependencies deps) : deps_(std::move(deps)) {}

std::expected<std::unique_ptr<ActivityState>, std::string> ActivityState::open(const fs::path& path,
                                                                               const std::optional<fs::path>& legacy,
                                                                               Dependencies deps) {
  if (auto made = files::create_private_folders(path.parent_path()); !made)
    return std::unexpected(made.error().message);
  std::error_code ec;

  // A write that a crash cut short leaves its temporary file beside the log.
  files::remove_stale_temporaries(path);
  const bool present = fs::exists(fs::symlink_status(path, ec));
  if (!present && legacy) {
    if (auto bytes = AtomicStorage(*legacy).load(); bytes && Snapshot::from_json(*bytes)) {
      if (auto saved = AtomicStorage(path).save(*bytes); !saved) return std::unexpected(saved.error());
    }
  }

  std::unique_ptr<ActivityState> state(new ActivityState(std::move(deps)));
  state->log_ = std::make_unique<ActivityLog>(state->deps_.clock);
  ActivityState* self = state.get();
  state->log_->set_logger([self](const std::string& line) {
    std::fprintf(stderr, "activity: %s\n", line.c_str());
    std::lock_guard lock(self->tail_mutex_);
    self->tail_.push_back(line);
    while (self->tail_.size() > kTailLines) self->tail_.pop_front();
  });

  std::lock_guard lock(state->log_mutex_);
  const Restore restore = state->log_->enable_persistence(std::make_unique<AtomicStorage>(path));
  std::fprintf(stderr, "activity restore: %s\n", restore.debug_text().c_str());
  // The empty log written next must not destroy a file we could not read (damaged, or
  // written by a newer version): keep it under a new name first.
  const bool unreadable = restore.code == Restore::Code::Unreadable ||
                          (restore.code == Restore::Code::Nothing && fs::exists(fs::symlink_status(path, ec)));
  if (unreadable) {
    auto kept = preserve(path);
    if (!kept) return std::unexpected(kept.error());
    std::fprintf(stderr, "activity: the unreadable activity log was kept at %s\n", kept->c_str());
  }
  (void)state->log_->save_now();  // a failure is logged; the log runs on in memory
  return state;
}

template <class F>
auto ActivityState::change(F&& f) {
  if constexpr (std::is_void_v<decltype(f(*log_))>) {
    {
      std::lock_guard lock(log_mutex_);
      f(*log_);
      (void)log_->save_now();  // a failure is logged; the log runs on in memory
    }
    emit();
  } else {
    auto result = [&] {
      std::lock_guard lock(log_mutex_);
      auto r = f(*log_);
      (void)log_->save_now();  // a failure is logged; the log runs on in memory
      return r;
    }();
    emit();
    return result;
  }
}

template <class F>
std::expected<void, std::string> ActivityState::command_change(F&& f) {
  std::expected<void, std::string> saved;
  {
    std::lock_guard lock(log_mutex_);
    f(*log_);
    saved = log_->save_now();
  }
  emit();
  if (!saved) return std::unexpected(fmt::format("The activity log could not be saved: {}", saved.error()));
  return {};
}

void ActivityState::emit() { deps_.events.emit("activity-changed", snapshot()); }

std::string ActivityState::begin_request(Kind kind, std::string instruction, std::string owner, std::string request_id,
                                         std::optional<std::uint32_t> turn) {
  if (!turn) {
    std::lock_guard lock(queue_mutex_);
    if (auto it = queues_.find(owner); it != queues_.end()) {
      for (const auto& r : it->second.second) {
        if (r.id == request_id) {
          turn = static_cast<std::uint32_t>(r.turn);
          break;
        }
      }
    }
  }
  return change([&](ActivityLog& log) {
    auto id = log.begin(kind, std::move(instruction), turn);
    log.add_detail(id, "editor", std::move(owner));
    log.add_detail(id, "request id", std::move(request_id));
    return id;
  });
}

void ActivityState::detail(std::string_view entry, std::string label, std::string value) {
  change([&](ActivityLog& log) { log.add_detail(entry, std::move(label), std::move(value)); });
}

void ActivityState::details(std::string_view entry, Labelled labelled) {
  change([&](ActivityLog& log) {
    for (auto& [label, value] : labelled) log.add_detail(entry, std::move(label), std::move(value));
  });
}

void ActivityState::succeed(std::string_view entry, Labelled last_details) {
  change([&](ActivityLog& log) {
    for (auto& [label, value] : last_details) log.add_detail(entry, std::move(label), std::move(value));
    log.succeed(entry);
  });
}

void ActivityState::fail(std::string_view entry, std::string message) {
  change([&](ActivityLog& log) { log.fail(entry, std::move(message)); });
}

void ActivityState::cancel(std::string_view entry) {
  change([&](ActivityLog& log) { log.cancel(entry); });
}

void ActivityState::record_usage(std::string_view entry, const TokenUsage& usage, const std::string& model_id,
                                 bool on_device) {
  change([&](ActivityLog& log) {
    if (on_device) {
      log.record_free_turn();
      log.add_detail(entry, "usage", "on-device; no API tokens or charge");
    } else {
      log.record_usage(model_id, usage);
      log.add_detail(entry, "tokens",
                     fmt::format("{} input, {} cached, {} output, {} reasoning", usage.input, usage.cachedInput,
                                 usage.output, usage.reasoning));
    }
  });
}

void ActivityState::record_free_turn() {
  change([](ActivityLog& log) { log.record_free_turn(); });
}

void ActivityState::close_owner(const std::string& label) {
  {
    std::lock_guard lock(queue_mutex_);
    closed_.insert(label);
    queues_.erase(label);
  }
  emit();
}

void ActivityState::reopen_owner(const std::string& label) {
  std::lock_guard lock(queue_mutex_);
  closed_.erase(label);
  queues_.erase(label);
}

json::Value ActivityState::live_requests() const {
  json::Value list = json::Value::array();
  std::lock_guard lock(queue_mutex_);
  for (const auto& [owner, queue] : queues_) {
    for (const auto& r : queue.second) {
      if (!is_live(r.status)) continue;
      list.push_back(json::Value{{"owner", owner},
                                 {"id", r.id},
                                 {"turn", r.turn},
                                 {"instruction", r.instruction},
                                 {"status", r.status},
                                 {"detail", r.detail ? json::Value(*r.detail) : json::Value(nullptr)}});
    }
  }
  return list;
}

json::Value ActivityState::snapshot() const {
  settings::JsonStore rates;
  if (deps_.settings) {
    if (auto copy = deps_.settings->store_copy()) rates = std::move(*copy);
  }
  const DictionaryLookup lookup = [&rates](std::string_view key) -> std::optional<json::Value> {
    const json::Value* v = rates.find(key);
    if (!v || !v->is_object()) return std::nullopt;
    return *v;
  };
  json::Value entries = json::Value::array();
  json::Value usage = json::Value::object();
  {
    std::lock_guard lock(log_mutex_);
    const auto& session = log_->session_usage();
    const auto totals = session.total_tokens();
    const auto cost = session.cost(lookup);
    usage["requests"] = session.requests;
    usage["free_turns"] = session.freeTurns;
    usage["input_tokens"] = totals.input;
    usage["output_tokens"] = totals.output;
    usage["known_cost_usd"] = cost.known_cost;
    usage["unpriced_models"] = cost.unpriced;
    for (const auto& e : log_->entries()) entries.push_back(entry_wire(e));
  }
  json::Value out = json::Value::object();
  out["entries"] = std::move(entries);
  out["usage"] = std::move(usage);
  out["requests"] = live_requests();
  return out;
}

std::vector<std::string> ActivityState::event_tail() const {
  std::lock_guard lock(tail_mutex_);
  return {tail_.begin(), tail_.end()};
}

std::expected<json::Value, std::string> ActivityState::clear_activity() {
  if (auto cleared = command_change([](ActivityLog& log) { log.clear(); }); !cleared)
    return std::unexpected(cleared.error());
  return snapshot();
}

std::expected<void, std::string> ActivityState::activity_queue_update(const std::string& window, std::uint64_t revision,
                                                                      const std::vector<QueueRequest>& requests) {
  const auto valid = [](const QueueRequest& r) {
    return !r.id.empty() && r.id.size() <= 128 && r.turn >= 1 && r.instruction.size() <= 32'000 &&
           (!r.detail || r.detail->size() <= 64'000) &&
           std::find(kQueueStatuses.begin(), kQueueStatuses.end(), r.status) != kQueueStatuses.end();
  };
  if (!is_editor_label(window) || requests.size() > 500 || !std::all_of(requests.begin(), requests.end(), valid)) {
    return std::unexpected("Invalid activity queue.");
  }
  {
    std::lock_guard lock(queue_mutex_);
    if (closed_.contains(window)) return {};
    auto it = queues_.find(window);
    if (it != queues_.end() && it->second.first >= revision) return {};  // stale or repeated
    queues_[window] = {revision, requests};
  }
  emit();
  return {};
}

std::expected<void, std::string> ActivityState::record_local_activity(const std::string& instruction,
                                                                      const std::string& result) {
  if (settings::text::trim(instruction).empty() || instruction.size() > 32'000 || result.size() > 32'000) {
    return std::unexpected("Invalid local activity entry.");
  }
  return command_change([&](ActivityLog& log) {
    auto id = log.begin(Kind::local, instruction, std::nullopt);
    log.add_detail(id, "result", result);
    log.record_free_turn();
    log.succeed(id);
  });
}

std::expected<void, std::string> ActivityState::record_recording_failure(const std::string& window,
                                                                         const std::string& detail) {
  if (settings::text::trim(detail).empty() || detail.size() > 64'000 || !is_editor_label(window)) {
    return std::unexpected("Invalid recording failure.");
  }
  return command_change([&](ActivityLog& log) {
    auto id = log.begin(Kind::voice, "Recording failed before transcription", std::nullopt);
    log.add_detail(id, "editor", window);
    log.add_detail(id, "stage", "microphone capture");
    log.fail(id, detail);
  });
}

std::expected<void, std::string> ActivityState::activity_cancel_request(const std::string& owner,
                                                                        const std::string& id) {
  bool found = false;
  {
    std::lock_guard lock(queue_mutex_);
    if (auto it = queues_.find(owner); it != queues_.end()) {
      for (const auto& r : it->second.second) {
        if (r.id == id && is_live(r.status)) found = true;
      }
    }
  }
  if (!found) return std::unexpected("This request has already finished.");
  deps_.events.emit_to(owner, "activity-cancel-request", json::Value(id));
  return {};
}

std::expected<void, std::string> ActivityState::toggle_activity() {
  if (!deps_.toggle_panel) return std::unexpected("The activity panel is not available.");
  return deps_.toggle_panel();
}

}  // namespace quorbit::core::activity
