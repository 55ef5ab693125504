// The settings state over settings.json; the file form and threading are in state.h.
#include "core/settings/state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "core/settings/changes.h"

namespace quorbit::core::settings {
namespace {

namespace fs = std::filesystem;

SettingsError io_error(std::string message) { return {SettingsErrorKind::io, std::move(message)}; }

// The whole file, or nullopt when it does not exist, or the system's error text.
std::expected<std::optional<std::string>, std::string> read_whole(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of any program this process starts while the file is being
  // read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is copied first because the formatting and string calls below may overwrite it.
    const int err = errno;
    // Only a missing file counts as absent. Any other failure, such as a refused permission, must
    // be an error, or open() would take an existing file for a first launch and write a fresh
    // store over it.
    if (err == ENOENT) return std::nullopt;
    return std::unexpected(fmt::format("Could not read {}: {}", path.string(), std::strerror(err)));
  }
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal arrived before any byte was read; nothing was consumed, so the read is simply
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(fmt::format("Could not read {}: {}", path.string(), std::strerror(err)));
    }
    // Zero bytes means end of file. An empty file therefore gives an empty string, not nullopt,
    // and open() hands it to the parser instead of treating it as missing.
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

// Fails in two ways that open() treats alike as damage: text that is not JSON, and valid JSON that
// JsonStore does not accept as a map.
std::expected<JsonStore, std::string> parse_store(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().message);
  auto store = JsonStore::from_value(*value);
  if (!store) return std::unexpected(fmt::format("invalid type: {}, expected a map", json::describe(*value)));
  return std::move(*store);
}

// Used both for a missing file and for a damaged one; open() still runs the migrations over the
// result.
JsonStore fresh_store(const ShortcutDefaults& defaults) {
  JsonStore store;
  set_vision_model(store, kDefaultVisionModel);
  apply_default_shortcuts(store, defaults);
  return store;
}

// The damaged file copied to `copy`, or the sentence of why it could not be.
SettingsResult<void> copy_damaged(const fs::path& path, const fs::path& copy, const std::string& parse_error) {
  // The error_code form reports a failure as a value, so a full disk does not throw out of open().
  // Overwriting is allowed because a retry from preserve_damaged() uses the same target name
  // again.
  std::error_code ec;
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(copy, ignored);  // what a full disk let through is no copy
    return std::unexpected(io_error(fmt::format("Could not preserve damaged settings: {}", ec.message())));
  }
  std::fprintf(stderr, "Settings could not be parsed (%s); preserved at %s\n", parse_error.c_str(), copy.c_str());
  return {};
}

}  // namespace

// A bare file name such as "settings.json" has an empty parent path and is refused before anything
// is created. Folder and write failures both come back as the io kind, with the message of the
// step that failed.
SettingsResult<void> persist(const fs::path& path, const JsonStore& store, const files::AtomicWriteOptions& options) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return std::unexpected(io_error("Invalid settings path."));
  if (auto made = files::create_private_folders(parent); !made) return std::unexpected(io_error(made.error().message));
  auto written = files::atomic_replace(path, store.to_file_text(), options);
  if (!written) return std::unexpected(io_error(written.error().message));
  return {};
}

SettingsState::SettingsState(fs::path path, JsonStore store, files::AtomicWriteOptions write)
    : path_(std::move(path)), write_(std::move(write)) {
  // The typed snapshot must be read before the next line moves the store away.
  auto settings = std::make_shared<const Settings>(Settings::read(store));
  current_ = std::make_shared<const Published>(Published{std::move(store), std::move(settings)});
}

// Returns an error only when the file exists but cannot be read. Damage, a failed copy and a
// failed write all still give a usable state, with the reason kept in unsaved_.
SettingsResult<std::unique_ptr<SettingsState>> SettingsState::open(const fs::path& path, Options options) {
  // A write that a crash cut short leaves its temporary file beside settings.json.
  files::remove_stale_temporaries(path);
  auto bytes = read_whole(path);
  if (!bytes) return std::unexpected(io_error(bytes.error()));
  JsonStore store;
  std::optional<JsonStore> as_read;  // the file's store, when it parsed
  std::optional<Damaged> damaged;    // a damaged file not yet copied aside
  std::optional<std::string> unsaved;
  if (!*bytes) {
    store = fresh_store(options.default_shortcuts);
    if (options.legacy) {
      // The earlier values go in after the defaults, so they win where both set the same key.
      for (const auto& [key, value] : options.legacy()) store.set_value(key, value);
    }
  } else if (auto parsed = parse_store(**bytes)) {
    store = std::move(*parsed);
    // Copied before the migrations run, so that the comparison below can tell whether they changed
    // anything.
    as_read = store;
  } else {
    // Keep the damaged file for the user before the repaired store replaces it; when it
    // cannot be copied now (a full disk), it stays as it is until a change can copy it.
    fs::path preserved = path;
    // Replaces the ".json" ending, so settings.json becomes settings.corrupt-<uuid>.json. The new
    // uuid keeps copies of earlier damage from being overwritten.
    preserved.replace_extension(fmt::format("corrupt-{}.json", new_uuid()));
    if (auto copied = copy_damaged(path, preserved, parsed.error()); !copied) {
      unsaved = copied.error().message;
      // Remembers the chosen name, so a later attempt copies to the same place.
      damaged = Damaged{preserved, parsed.error()};
    }
    store = fresh_store(options.default_shortcuts);
  }
  for (const auto& note : migrate_if_needed(store)) std::fprintf(stderr, "settings: %s\n", note.c_str());
  // as_read is empty for a missing file and for a damaged one already copied aside, so both are
  // written. While damaged is set the write is skipped, because it would destroy the only copy.
  if (!damaged && (!as_read || *as_read != store)) {
    // Written only when the store differs from the file: a launch with nothing to repair
    // or migrate writes nothing, so a full disk or a read-only folder does not stop it.
    if (auto written = persist(path, store, options.write); !written) unsaved = written.error().message;
  }
  // The constructor is private, so std::make_unique cannot reach it. No lock is needed for the two
  // assignments below, since no other thread has the pointer yet.
  std::unique_ptr<SettingsState> state(new SettingsState(path, std::move(store), std::move(options.write)));
  state->unsaved_ = std::move(unsaved);
  state->damaged_ = std::move(damaged);
  return state;
}

// Must run with writer_mutex_ held, as commit() does. damaged_ is cleared only after a successful
// copy, so a failed one is tried again by the next change.
SettingsResult<void> SettingsState::preserve_damaged() {
  if (!damaged_) return {};
  if (auto copied = copy_damaged(path_, damaged_->copy, damaged_->parse_error); !copied) return copied;
  damaged_.reset();
  return {};
}

// The returned pointer keeps its store and snapshot alive even after a later change replaces
// current_.
std::shared_ptr<const SettingsState::Published> SettingsState::current() const {
  std::lock_guard lock(reader_mutex_);
  return current_;
}

void SettingsState::set_launch_at_login(bool enabled) {
  std::lock_guard writer(writer_mutex_);
  // Stored before the early return and under the writers' mutex, so that commit() builds its next
  // snapshot with this value.
  launch_at_login_.store(enabled);
  auto cur = current();
  if (cur->settings->launch_at_login == enabled) return;
  // Published records are shared with readers and never edited in place; the change goes into a
  // copy.
  auto settings = std::make_shared<Settings>(*cur->settings);
  settings->launch_at_login = enabled;
  auto next = std::make_shared<const Published>(Published{cur->store, std::move(settings)});
  // Taken only now because current() above locks the same non-recursive mutex; holding it earlier
  // would deadlock.
  std::lock_guard lock(reader_mutex_);
  current_ = std::move(next);
}

SettingsResult<std::shared_ptr<const Settings>> SettingsState::shared_snapshot() const {
  if (poisoned_.load(std::memory_order_acquire))
    return std::unexpected(SettingsError{SettingsErrorKind::unavailable, std::string(kUnavailable)});
  return current()->settings;
}

SettingsResult<Settings> SettingsState::snapshot() const {
  auto shared = shared_snapshot();
  if (!shared) return std::unexpected(shared.error());
  return **shared;
}

SettingsResult<JsonStore> SettingsState::store_copy() const {
  if (poisoned_.load(std::memory_order_acquire))
    return std::unexpected(SettingsError{SettingsErrorKind::unavailable, std::string(kUnavailable)});
  return current()->store;
}

SettingsResult<std::shared_ptr<const SettingsState::Published>> SettingsState::commit(const Change& change) {
  const SettingsError unavailable{SettingsErrorKind::unavailable, std::string(kUnavailable)};
  std::lock_guard writer(writer_mutex_);
  // Checked after the lock is taken, so a change that waited behind one that threw sees the
  // poisoned state.
  if (poisoned_.load(std::memory_order_acquire)) return std::unexpected(unavailable);
  try {
    if (auto preserved = preserve_damaged(); !preserved) return std::unexpected(preserved.error());
    // Every early return below drops this copy, which leaves both the file and the published state
    // as they were.
    JsonStore copy = current()->store;
    if (auto changed = change(copy); !changed) return std::unexpected(changed.error());
    if (auto written = persist(path_, copy, write_); !written) return std::unexpected(written.error());
    auto settings = std::make_shared<Settings>(Settings::read(copy));
    // Settings::read leaves this field false, so without this line every stored change would reset
    // the login state readers see.
    settings->launch_at_login = launch_at_login_.load();
    auto next = std::make_shared<const Published>(Published{std::move(copy), std::move(settings)});
    std::lock_guard lock(reader_mutex_);
    current_ = next;
    return next;
  } catch (...) {
    // Like a poisoned lock: the state can no longer be trusted for this run.
    poisoned_.store(true, std::memory_order_release);
    return std::unexpected(unavailable);
  }
}

// Answers with the snapshot this very change published. Calling snapshot() instead could already
// show a later writer's change.
SettingsResult<Settings> SettingsState::update(const Change& change) {
  auto next = commit(change);
  if (!next) return std::unexpected(next.error());
  return *(*next)->settings;
}

SettingsResult<void> SettingsState::import_legacy(const Dictionary& values) {
  if (values.empty()) return {};
  auto next = commit([&](JsonStore& store) -> std::expected<void, SettingsError> {
    for (const auto& [k, v] : values) store.set_value(k, v);
    // Migrating inside the same change means readers and the file never see imported values in
    // their old form.
    for (const auto& note : migrate_if_needed(store)) std::fprintf(stderr, "settings import: %s\n", note.c_str());
    return {};
  });
  if (!next) return std::unexpected(next.error());
  return {};
}

// True when the version is absent, is not readable as an integer or is below 1: a stored 0 gives
// true, the 1 written by complete_onboarding() gives false.
SettingsResult<bool> SettingsState::needs_onboarding() const {
  auto store = shared_store();
  if (!store) return std::unexpected(store.error());
  const json::Value* v = (*store)->store.find(key::onboardingVersion);
  if (!v) return true;
  auto n = json_int(*v);
  return !(n && *n >= 1);
}

SettingsResult<void> SettingsState::complete_onboarding() {
  auto next = commit([](JsonStore& store) -> std::expected<void, SettingsError> {
    store.set_int(key::onboardingVersion, 1);
    return {};
  });
  if (!next) return std::unexpected(next.error());
  return {};
}

SettingsResult<std::optional<std::int64_t>> SettingsState::break_pause() const {
  auto store = shared_store();
  if (!store) return std::unexpected(store.error());
  return break_reminders_paused_until((*store)->store);
}

SettingsResult<void> SettingsState::set_break_pause(std::optional<std::int64_t> until) {
  auto next = commit([until](JsonStore& store) -> std::expected<void, SettingsError> {
    set_break_reminders_paused_until(store, until);
    return {};
  });
  if (!next) return std::unexpected(next.error());
  return {};
}

// Both values come from one published store, so the pair cannot mix two alerts. If either is
// absent or not an integer there is no pair at all.
SettingsResult<std::optional<std::pair<std::int64_t, std::int64_t>>> SettingsState::update_alert() const {
  auto store = shared_store();
  if (!store) return std::unexpected(store.error());
  const json::Value* build = (*store)->store.find(key::updateAlertBuild);
  const json::Value* shown = (*store)->store.find(key::updateAlertShownAt);
  if (!build || !shown) return std::nullopt;
  auto b = json_int(*build);
  auto s = json_int(*shown);
  if (!b || !s) return std::nullopt;
  return std::pair{*b, *s};
}

SettingsResult<void> SettingsState::record_update_alert(std::int64_t build, std::int64_t shown_at) {
  // Setting both keys in one change puts them in the same file write, which is what keeps
  // update_alert() consistent.
  auto next = commit([=](JsonStore& store) -> std::expected<void, SettingsError> {
    store.set_int(key::updateAlertBuild, build);
    store.set_int(key::updateAlertShownAt, shown_at);
    return {};
  });
  if (!next) return std::unexpected(next.error());
  return {};
}

SettingsResult<std::shared_ptr<const SettingsState::Published>> SettingsState::shared_store() const {
  if (poisoned_.load(std::memory_order_acquire))
    return std::unexpected(SettingsError{SettingsErrorKind::unavailable, std::string(kUnavailable)});
  return current();
}

}  // namespace quorbit::core::settings
