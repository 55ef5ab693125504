// The activity log and the activity.json form; both are described in log.h.
#include "core/activity/log.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/ids/ids.h"

namespace quorbit::core::activity {
namespace {

constexpr std::array<std::string_view, 3> kKindNames = {"voice", "ai", "local"};

json::Value time_value(Timestamp t) {
  const double stored = t - kAppleEpochOffset;
  return std::isfinite(stored) ? json::Value(stored) : json::Value(nullptr);
}

json::Value entry_json(const Entry& e) {
  json::Value v = json::Value::object();
  v["id"] = e.id;
  v["kind"] = wire_name(e.kind);
  v["title"] = e.title;
  json::Value status = json::Value::object();
  switch (e.status.code) {
    case Status::Code::InFlight:
      status["inFlight"] = json::Value::object();
      break;
    case Status::Code::Success:
      status["success"] = json::Value::object();
      break;
    case Status::Code::Failed:
      status["failed"] = json::Value{{"_0", e.status.message}};
      break;
    case Status::Code::Cancelled:
      status["cancelled"] = json::Value::object();
      break;
  }
  v["status"] = std::move(status);
  v["startedAt"] = time_value(e.startedAt);
  if (e.finishedAt) v["finishedAt"] = time_value(*e.finishedAt);
  json::Value details = json::Value::array();
  for (const auto& d : e.details) details.push_back(json::Value{{"id", d.id}, {"label", d.label}, {"value", d.value}});
  v["details"] = std::move(details);
  if (e.turn) v["turn"] = *e.turn;
  return v;
}

// ---- reading ----------------------------------------------------------------------------

struct Uuid {
  std::string text;
};
json::Result<void> decode(const json::Value& v, Uuid& out) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "UUID"));
  auto canonical = canonical_uuid(v.get_ref<const std::string&>());
  if (!canonical) return std::unexpected(json::JsonError{"invalid UUID " + v.get<std::string>()});
  out.text = *canonical;
  return {};
}

struct Time {
  double value = 0;
};
json::Result<void> decode(const json::Value& v, Time& out) {
  if (v.is_null()) {
    out.value = std::nan("");
    return {};
  }
  if (!v.is_number()) return std::unexpected(json::invalid_type(v, "f64"));
  out.value = v.get<double>() + kAppleEpochOffset;
  return {};
}

}  // namespace

// Readers of the stored records (found by argument-dependent lookup).
json::Result<void> decode(const json::Value& v, Kind& out) {
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    return json::decode_enum(json::Value(v.begin().key()), out, kKindNames);
  }
  return json::decode_enum(v, out, kKindNames);
}

json::Result<void> decode(const json::Value& v, Status& out) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "enum Status"));
  auto present = [&](const char* k) {
    auto it = v.find(k);
    return it != v.end() && !it->is_null() ? &*it : nullptr;
  };
  if (present("inFlight")) {
    out = {Status::Code::InFlight, {}};
  } else if (present("success")) {
    out = {Status::Code::Success, {}};
  } else if (const json::Value* failed = present("failed")) {
    std::string message;
    auto r = json::Fields("struct Failed").required("_0", message).ignore_unknown().read(*failed);
    if (!r) return r;
    out = {Status::Code::Failed, std::move(message)};
  } else if (present("cancelled")) {
    out = {Status::Code::Cancelled, {}};
  } else {
    return std::unexpected(json::JsonError{"status needs one of inFlight, success, failed, cancelled"});
  }
  return {};
}

json::Result<void> decode(const json::Value& v, Detail& out) {
  Uuid id;
  auto r = json::Fields("struct Detail")
               .required("id", id)
               .required("label", out.label)
               .required("value", out.value)
               .ignore_unknown()
               .read(v);
  out.id = id.text;
  return r;
}

json::Result<void> decode(const json::Value& v, Entry& out) {
  Uuid id;
  Time started;
  std::optional<Time> finished;
  auto r = json::Fields("struct Entry")
               .required("id", id)
               .required("kind", out.kind)
               .required("title", out.title)
               .required("status", out.status)
               .required("startedAt", started)
               .optional("finishedAt", finished)
               .required("details", out.details)
               .optional("turn", out.turn)
               .ignore_unknown()
               .read(v);
  if (!r) return r;
  out.id = id.text;
  out.startedAt = started.value;
  if (finished) out.finishedAt = finished->value;
  return {};
}

std::string_view wire_name(Kind kind) { return kKindNames.at(static_cast<std::size_t>(kind)); }

Detail Detail::make(std::string label, std::string value) { return {new_uuid(), std::move(label), std::move(value)}; }

std::string SnapshotError::debug_text() const {
  if (code == Code::UnsupportedVersion) return fmt::format("UnsupportedVersion({})", version);
  return fmt::format("Malformed({})", json::to_compact(json::Value(message)));
}

std::string Restore::debug_text() const {
  switch (code) {
    case Code::Restored:
      return fmt::format("Restored {{ entries: {} }}", entries);
    case Code::Nothing:
      return "Nothing";
    case Code::Unreadable:
      return fmt::format("Unreadable({})", error ? error->debug_text() : "");
  }
  return {};
}

std::string Snapshot::to_json() const {
  json::Value v = json::Value::object();
  v["version"] = version;
  json::Value list = json::Value::array();
  for (const auto& e : entries) list.push_back(entry_json(e));
  v["entries"] = std::move(list);
  v["sessionUsage"] = activity::to_json(sessionUsage);
  return json::to_compact(v);
}

std::expected<Snapshot, SnapshotError> Snapshot::from_json(std::string_view bytes) {
  auto malformed = [](std::string message) {
    return std::unexpected(SnapshotError{SnapshotError::Code::Malformed, std::move(message), 0});
  };
  auto value = json::parse(bytes);
  if (!value) return malformed(value.error().message);
  if (!value->is_object()) return malformed(json::invalid_type(*value, "struct Snapshot").message);
  Snapshot s;
  if (auto it = value->find("version"); it != value->end() && !it->is_null()) {
    std::int64_t signed_version = 0;
    std::uint64_t unsigned_version = 0;
    if (!it->is_number_integer()) return malformed(json::invalid_type(*it, "u32").message);
    if (it->is_number_unsigned()) {
      unsigned_version = it->get<std::uint64_t>();
      if (unsigned_version != 1) {
        return std::unexpected(
            SnapshotError{SnapshotError::Code::UnsupportedVersion, {}, static_cast<std::int64_t>(unsigned_version)});
      }
    } else {
      signed_version = it->get<std::int64_t>();
      if (signed_version != 1) {
        return std::unexpected(SnapshotError{SnapshotError::Code::UnsupportedVersion, {}, signed_version});
      }
    }
  }
  std::optional<std::uint32_t> version;
  auto r = json::Fields("struct Snapshot")
               .optional("version", version)
               .required("entries", s.entries)
               .required("sessionUsage", s.sessionUsage)
               .ignore_unknown()
               .read(*value);
  if (!r) return malformed(r.error().message);
  return s;
}

// ---- the log ------------------------------------------------------------------------------

Timestamp ActivityLog::now() const {
  const auto since = clock_.now().time_since_epoch();
  const double seconds = std::chrono::duration<double>(since).count();
  return seconds < 0 ? 0.0 : seconds;
}

void ActivityLog::log(const std::string& line) const {
  if (logger_) logger_(line);
}

Entry* ActivityLog::find(std::string_view id) {
  for (auto& e : entries_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

std::string ActivityLog::begin(Kind kind, std::string title, std::optional<std::uint32_t> turn) {
  const Timestamp started = now();
  Entry e;
  e.id = new_uuid();
  e.kind = kind;
  e.title = std::move(title);
  e.startedAt = started;
  e.turn = turn;
  if (kind == Kind::local) {
    e.status = {Status::Code::Success, {}};
    e.finishedAt = started;
  }
  log(fmt::format("[{}] \u2192 {}", wire_name(kind), e.title));
  std::string id = e.id;
  entries_.insert(entries_.begin(), std::move(e));
  if (entries_.size() > kMaxEntries) entries_.resize(kMaxEntries);
  return id;
}

void ActivityLog::succeed(std::string_view id, std::optional<std::string> result) {
  Entry* e = find(id);
  if (!e) return;
  e->status = {Status::Code::Success, {}};
  e->finishedAt = now();
  if (result) e->title = std::move(*result);
  log(fmt::format("[{}] ok in {:.1f}s", wire_name(e->kind), *e->finishedAt - e->startedAt));
}

void ActivityLog::fail(std::string_view id, std::string message) {
  Entry* e = find(id);
  if (!e) return;
  log(fmt::format("[{}] FAILED \u2014 {}", wire_name(e->kind), message));
  e->status = {Status::Code::Failed, std::move(message)};
  e->finishedAt = now();
}

void ActivityLog::cancel(std::string_view id) {
  Entry* e = find(id);
  if (!e || e->status.code != Status::Code::InFlight) return;
  e->status = {Status::Code::Cancelled, {}};
  e->finishedAt = now();
  log(fmt::format("[{}] cancelled after {:.1f}s", wire_name(e->kind), *e->finishedAt - e->startedAt));
}

void ActivityLog::add_detail(std::string_view id, std::string label, std::string value) {
  if (Entry* e = find(id)) e->details.push_back(Detail::make(std::move(label), std::move(value)));
}

void ActivityLog::record_usage(const std::string& model_id, const TokenUsage& usage) { usage_.record(usage, model_id); }

void ActivityLog::record_free_turn() { ++usage_.freeTurns; }

void ActivityLog::clear() {
  entries_.clear();
  usage_.reset();
  if (storage_) (void)storage_->clear();
  log("cleared the activity log and the session total");
}

std::expected<void, std::string> ActivityLog::save_now() {
  if (!storage_) return {};
  Snapshot s{1, entries_, usage_};
  auto saved = storage_->save(s.to_json());
  if (!saved) log(fmt::format("could not save the activity log: {}", saved.error()));
  return saved;
}

Restore ActivityLog::enable_persistence(std::unique_ptr<Storage> storage) {
  auto bytes = storage->load();
  storage_ = std::move(storage);
  if (!bytes) return {Restore::Code::Nothing, 0, std::nullopt};
  auto snapshot = Snapshot::from_json(*bytes);
  if (!snapshot) return {Restore::Code::Unreadable, 0, snapshot.error()};
  const Timestamp restored_at = now();
  for (auto& e : snapshot->entries) {
    if (e.status.code == Status::Code::InFlight) {
      e.status = {Status::Code::Failed, "interrupted by quit"};
      e.finishedAt = restored_at;
    }
  }
  entries_ = std::move(snapshot->entries);
  usage_ = std::move(snapshot->sessionUsage);
  log(fmt::format("restored {} activity entries", entries_.size()));
  return {Restore::Code::Restored, entries_.size(), std::nullopt};
}

}  // namespace quorbit::core::activity
