// SettingsState: the one owner of settings.json. It loads, repairs and migrates the
// file at launch, writes it back atomically after every change, and hands out the
// typed snapshot that features read before they act.
//
// settings.json: one JSON object (the stored keys of keys.h and any other key, kept),
// pretty-printed with two spaces, keys in ascending byte order, no final newline.
// Structured values are arrays of byte values holding compact JSON. A file that does
// not parse is copied to settings.corrupt-<uuid>.json beside it and a fresh store is
// used; a missing file gives a fresh store (with the earlier versions' settings merged
// in, Options::legacy), migrated and written at once. A file that needs no repair and no
// migration is not written at open.
//
// A full disk or a settings folder that cannot be written never keeps the state from
// opening: the store read (or the fresh one) is used as it is, unsaved() says why it
// could not be written, and each later change answers its own write failure. A damaged
// file that could not be copied aside is never written over until a later change has
// copied it.
//
// Threading: every change goes copy, change, write, swap under the writers' mutex,
// which is held across the file write so changes never interleave. Readers never take
// that mutex: the parsed snapshot of the store in place is published behind a pointer
// that readers copy under a short lock of their own, so a typed read costs a pointer
// copy and never waits for a disk flush. A change becomes visible only after its file
// is in place. A change that throws poisons the state: every later call answers
// "Settings are unavailable.".
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/error/error.h"
#include "core/files/files.h"
#include "core/settings/default_shortcuts.h"
#include "core/settings/json_store.h"
#include "core/settings/snapshot.h"

namespace quorbit::core::settings {

enum class SettingsErrorKind {
  refused,      // the value or key was refused; nothing changed
  unavailable,  // the state is poisoned
  io,           // settings.json could not be read or written; nothing changed
  busy,         // an update restart or a voice take stands in the way
  failed,       // a follow-up step of a stored change failed
};
using SettingsError = Error<SettingsErrorKind>;
template <class T>
using SettingsResult = std::expected<T, SettingsError>;

inline constexpr std::string_view kUnavailable = "Settings are unavailable.";

// Writes the store to path atomically (parent folders created). Test seam: options.
[[nodiscard]] SettingsResult<void> persist(const std::filesystem::path& path, const JsonStore& store,
                                           const files::AtomicWriteOptions& options = {});

class SettingsState {
 public:
  struct Options {
    ShortcutDefaults default_shortcuts = platform_default_shortcuts();  // given to a fresh store
    files::AtomicWriteOptions write;                                    // test seam for every write
    // The settings of earlier versions; asked only when settings.json does not exist
    // yet, and written into the fresh store before its first write. Asking before the
    // file exists means a first launch that ends early asks again on the next one.
    std::function<Dictionary()> legacy;
  };

  // A change receives a private copy of the store; an error leaves everything as it was.
  using Change = std::function<std::expected<void, SettingsError>(JsonStore&)>;

  [[nodiscard]] static SettingsResult<std::unique_ptr<SettingsState>> open(const std::filesystem::path& path,
                                                                           Options options);
  [[nodiscard]] static SettingsResult<std::unique_ptr<SettingsState>> open(const std::filesystem::path& path) {
    return open(path, Options{});
  }

  // The snapshot of the store in place, with launch_at_login filled in.
  [[nodiscard]] SettingsResult<Settings> snapshot() const;
  // The same without a copy of the whole record: cheap typed reads on hot paths.
  [[nodiscard]] SettingsResult<std::shared_ptr<const Settings>> shared_snapshot() const;
  // A copy of the raw store (readers of keys outside the snapshot, such as price rates).
  [[nodiscard]] SettingsResult<JsonStore> store_copy() const;

  [[nodiscard]] SettingsResult<Settings> update(const Change& change);
  [[nodiscard]] SettingsResult<void> import_legacy(const Dictionary& values);
  [[nodiscard]] SettingsResult<bool> needs_onboarding() const;
  [[nodiscard]] SettingsResult<void> complete_onboarding();
  [[nodiscard]] SettingsResult<std::optional<std::int64_t>> break_pause() const;
  [[nodiscard]] SettingsResult<void> set_break_pause(std::optional<std::int64_t> until);
  // (build, shown-at) when both are stored integers.
  [[nodiscard]] SettingsResult<std::optional<std::pair<std::int64_t, std::int64_t>>> update_alert() const;
  [[nodiscard]] SettingsResult<void> record_update_alert(std::int64_t build, std::int64_t shown_at);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Why the settings open() read or repaired could not be written then (the system's
  // sentence); nothing when the file holds them.
  [[nodiscard]] const std::optional<std::string>& unsaved() const { return unsaved_; }

  // The login-item state, not stored in the file; every snapshot carries it. Setting
  // it publishes a snapshot with the new value (no file write).
  void set_launch_at_login(bool enabled);
  [[nodiscard]] bool launch_at_login() const { return launch_at_login_.load(); }
  // True while the settings page records a shortcut; snapshots do not carry it.
  std::atomic<bool> shortcut_recording{false};

 private:
  struct Published {
    JsonStore store;
    std::shared_ptr<const Settings> settings;  // read from store, launch_at_login false
  };

  SettingsState(std::filesystem::path path, JsonStore store, files::AtomicWriteOptions write);
  // Copies the damaged file that open() could not keep aside; before every write.
  SettingsResult<void> preserve_damaged();
  std::shared_ptr<const Published> current() const;
  SettingsResult<std::shared_ptr<const Published>> shared_store() const;
  // Copy, change, write, swap; returns the published state.
  SettingsResult<std::shared_ptr<const Published>> commit(const Change& change);

  const std::filesystem::path path_;
  const files::AtomicWriteOptions write_;
  std::mutex writer_mutex_;          // serialises changes, held across the file write
  mutable std::mutex reader_mutex_;  // guards current_ only; held for a pointer copy
  std::shared_ptr<const Published> current_;
  std::atomic<bool> poisoned_{false};  // a change threw while holding writer_mutex_
  std::atomic<bool> launch_at_login_{false};
  std::optional<std::string> unsaved_;  // set by open() only
  // The damaged settings.json still to be copied aside before it is first written over,
  // and why it did not parse; guarded by writer_mutex_ once open() has returned.
  struct Damaged {
    std::filesystem::path copy;
    std::string parse_error;
  };
  std::optional<Damaged> damaged_;
};

}  // namespace quorbit::core::settings
