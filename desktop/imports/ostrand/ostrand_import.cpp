// The import from Ostrand: availability, the clipboard part and the command; see
// ostrand_import.h. The library part is ostrand_library.cpp.
#include "desktop/imports/ostrand/ostrand_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "clipboard/capture_policy/capture_policy.h"
#include "clipboard/classifier/classifier.h"
#include "clipboard/ostrand/ostrand.h"
#include "clipboard/retention/retention.h"
#include "core/activity/lease.h"
#include "core/files/files.h"
#include "core/settings/changes.h"
#include "core/tasks/tasks.h"
#include "desktop/imports/ostrand/ostrand_library.h"
#include "desktop/ports/clipboard.h"
#include "desktop/records/clipboard_history.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::desktop::imports::ostrand {

namespace json = core::json;

namespace {

std::atomic<bool> importing{false};  // IMPORTING: an ostrand_import command runs

constexpr std::array<std::string_view, 3> scope_words = {"clipboard", "clipboard_and_library", "library"};
constexpr std::uint64_t max_file_bytes = 512ull * 1024 * 1024;

std::optional<std::string> read_file(const fs::path& path) { return read_ordinary_file(path, max_file_bytes); }

// Copies a regular file from Ostrand's folder into the store's folder.
bool copy_in(const fs::path& from, const fs::path& to) {
  auto bytes = read_file(from);
  if (!bytes) return false;
  return static_cast<bool>(core::files::atomic_replace(to, *bytes));
}

bool regular(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Raises the clipboard limits through the settings, in order; the first failure stops.
std::expected<void, std::string> make_room(const window_shell::AppHandle& app, const clipboard::Room& room) {
  std::vector<std::pair<std::string_view, json::Value>> changes;
  if (room.keep_forever) changes.emplace_back("clipboard_history_keep_forever", true);
  if (room.retention_days) changes.emplace_back("clipboard_history_retention_days", *room.retention_days);
  if (room.max_entries) changes.emplace_back("clipboard_history_max_entries", *room.max_entries);
  if (room.max_storage_mb) changes.emplace_back("clipboard_history_max_storage_mb", *room.max_storage_mb);
  auto settings = app.try_state<core::settings::SettingChanges>();
  for (const auto& [key, value] : changes) {
    std::string failure = "Settings are unavailable.";
    if (settings) {
      auto set = settings->set_setting(key, value);
      if (set) continue;
      failure = set.error().message;
    }
    return std::unexpected(fmt::format("Could not make room for Ostrand's clipboard history: {}", failure));
  }
  return {};
}

std::string store_sentence(const clipboard::StoreError& error) { return error.message; }

}  // namespace

json::Result<void> decode(const json::Value& v, OstrandImportScope& out) {
  return json::decode_enum(v, out, scope_words);
}

std::optional<fs::path> ostrand_directory() {
  if (const char* value = std::getenv("XDG_DATA_HOME"); value && *value && fs::path(value).is_absolute())
    return fs::path(value) / bundle_identifier;
  auto home = window_shell::paths::home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / bundle_identifier;
}

std::string count(std::uint64_t n, std::string_view singular, std::string_view plural) {
  std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return fmt::format("{} {}", grouped, n == 1 ? singular : plural);
}

std::string listed(const std::vector<std::string>& phrases) {
  if (phrases.empty()) return "";
  if (phrases.size() == 1) return phrases[0];
  std::string head;
  for (std::size_t i = 0; i + 1 < phrases.size(); ++i) head += (i ? ", " : "") + phrases[i];
  return fmt::format("{} and {}", head, phrases.back());
}

bool clipboard_present(const fs::path& data_root) { return regular(data_root / "ClipboardHistory" / "index.json"); }

std::expected<ImportSummary, std::string> import_clipboard(const window_shell::AppHandle& app,
                                                           const fs::path& data_root) {
  auto history = app.try_state<ports::ClipboardStore>();
  if (!history) return std::unexpected(std::string("Clipboard history is unavailable."));
  if (!history->claim_import()) return std::unexpected(std::string("An import is already running."));
  struct Clear {
    ports::ClipboardStore& history;
    ~Clear() { history.release_import(); }
  } clear{*history};

  fs::path folder = data_root / "ClipboardHistory";
  auto bytes = read_file(folder / "index.json");
  if (!bytes) return std::unexpected(std::string("Ostrand's clipboard history was not found on this computer."));
  auto decoded = clipboard::ostrand::decode_index(*bytes);
  if (!decoded) return std::unexpected(std::string("Ostrand's clipboard history could not be read."));
  ImportSummary summary;
  summary.unreadable = decoded->unreadable;
  auto config = history->config();
  auto now = records::now_ms();
  auto oldest = history->with_store([](clipboard::Store& store) { return store.oldest_unpinned(); });
  if (!oldest) return std::unexpected(oldest.error());

  std::vector<clipboard::ostrand::Imported> kept;
  for (auto& imported : decoded->entries) {
    auto& entry = imported.entry;
    if (entry.source_bundle_id &&
        clipboard::capture_policy::is_excluded(entry.source_bundle_id, config.excluded_apps)) {
      ++summary.excluded;
      continue;
    }
    if ((entry.source_bundle_id &&
         clipboard::capture_policy::is_excluded(entry.source_bundle_id, config.sensitive_apps)) ||
        (entry.payload && clipboard::capture_policy::looks_like_a_secret(*entry.payload))) {
      entry.secret = true;
      entry.pinned = false;
    }
    if (entry.secret &&
        (!config.record_secrets || clipboard::age_ms(now, entry.copied_at) >= config.retention.secret_lifetime_ms)) {
      ++summary.secrets;
      continue;
    }
    auto status = history->with_store(
        [&](clipboard::Store& store) -> std::expected<std::pair<clipboard::ImportStatus, bool>, std::string> {
          auto s = store.import_status(imported.identifier, entry, *oldest);
          if (!s) return std::unexpected(store_sentence(s.error()));
          return std::pair(*s, store.get(entry.id) != nullptr);
        });
    if (!status) return std::unexpected(status.error());
    if (!*status) return std::unexpected(status->error());
    auto [state, exists] = **status;
    if (state == clipboard::ImportStatus::duplicate)
      ++summary.duplicates;
    else if (state == clipboard::ImportStatus::already_imported)
      ++(exists ? summary.duplicates : summary.deleted);
    else
      kept.push_back(std::move(imported));
  }

  std::vector<clipboard::Entry> incoming;
  for (const auto& k : kept) incoming.push_back(k.entry);
  auto room = history->with_store(
      [&](clipboard::Store& store) { return config.retention.room_for(store.entries(), incoming, now); });
  if (!room) return std::unexpected(room.error());
  if (room->is_needed()) {
    if (auto made = make_room(app, *room); !made) return std::unexpected(made.error());
    summary.retention_days = room->retention_days;
    summary.max_entries = room->max_entries;
    summary.max_storage_mb = room->max_storage_mb;
    summary.keep_forever = room->keep_forever;
  }

  std::vector<std::string> remembered;
  std::optional<std::string> failure;
  for (auto& imported : kept) {
    auto& entry = imported.entry;
    auto places = history->with_store([&](clipboard::Store& store) {
      return std::pair(store.image_path(entry.id), store.thumbnail_file(entry.id + ".jpg"));
    });
    if (!places) {
      failure = places.error();
      break;
    }
    auto [image_path, thumbnail_path] = *places;
    fs::path ostrand_thumbnail = folder / "Thumbnails" / imported.thumbnail_file;
    if (imported.image_file) {
      if (!copy_in(folder / "Images" / *imported.image_file, image_path)) {
        auto png = regular(ostrand_thumbnail) ? history->png_from_file(ostrand_thumbnail) : std::nullopt;
        if (!png || !core::files::atomic_replace(image_path, png->bytes)) {
          ++summary.unreadable;
          continue;
        }
        entry.image_width = png->width;
        entry.image_height = png->height;
      }
    }
    entry.thumbnail.reset();
    if (regular(ostrand_thumbnail) && copy_in(ostrand_thumbnail, thumbnail_path)) {
      entry.thumbnail = records::path_text(thumbnail_path.filename());
    } else if (auto single = entry.single_file_path(); single && clipboard::classifier::is_image_path(*single)) {
      if (auto thumbnail = history->thumbnail_from_file(*single)) {
        auto named = history->with_store(
            [&](clipboard::Store& store) { return store.thumbnail_file(entry.id + "." + thumbnail->extension); });
        if (named && core::files::atomic_replace(*named, thumbnail->bytes))
          entry.thumbnail = records::path_text(named->filename());
      }
    }
    auto inserted = history->with_store([&](clipboard::Store& store) -> std::expected<bool, std::string> {
      auto r = store.insert_imported(imported.identifier, entry);
      if (!r) return std::unexpected(store_sentence(r.error()));
      return *r;
    });
    if (!inserted || !*inserted) {
      failure = inserted ? inserted->error() : inserted.error();
      break;
    }
    if (**inserted)
      remembered.push_back(entry.id);
    else
      ++summary.duplicates;
  }

  std::uint64_t still = 0;
  std::uint64_t revision = 0;
  if (!failure) {
    auto counted = history->with_store([&](clipboard::Store& store) {
      (void)store.reap(now);  // a failed reap leaves more entries, nothing worse
      std::uint64_t n = 0;
      for (const auto& id : remembered) n += store.get(id) != nullptr;
      return std::pair(n, store.revision());
    });
    if (counted) {
      still = counted->first;
      revision = counted->second;
    } else {
      failure = counted.error();
    }
  }
  // The history changed as soon as one entry went in, also when a later step failed.
  if (!remembered.empty() || !failure) {
    if (failure) {
      auto current = history->with_store([](clipboard::Store& store) { return store.revision(); });
      revision = current ? *current : revision;
    }
    history->notify_changed(app, revision);
  }
  if (failure) return std::unexpected(*failure);
  summary.imported = still;
  summary.over_limits = remembered.size() - still;
  summary.skipped = summary.excluded + summary.secrets + summary.deleted + summary.duplicates + summary.unreadable;
  return summary;
}

json::Value ostrand_import_available(const window_shell::AppHandle& app) {
  auto work = core::blocking_pool().submit([&] {
    json::Value answer{{"clipboard", false}, {"library_items", 0}};
    auto root = ostrand_directory();
    if (!root) return answer;
    answer["clipboard"] = app.try_state<ports::ClipboardStore>() != nullptr && clipboard_present(*root);
    answer["library_items"] = ostrand::count(*root / "Library");
    return answer;
  });
  return work.get();
}

namespace {

std::string limits_sentence(const ImportSummary& s) {
  std::vector<std::string> phrases;
  if (s.keep_forever)
    phrases.emplace_back("keeps entries forever");
  else if (s.retention_days)
    phrases.push_back("keeps entries for " +
                      count(static_cast<std::uint64_t>(std::max<std::int64_t>(0, *s.retention_days)), "day", "days"));
  if (s.max_entries && *s.max_entries == 0)
    phrases.emplace_back("holds any number of entries");
  else if (s.max_entries)
    phrases.push_back("holds up to " + count(static_cast<std::uint64_t>(*s.max_entries), "entry", "entries"));
  if (s.max_storage_mb && *s.max_storage_mb == 0)
    phrases.emplace_back("uses any amount of storage");
  else if (s.max_storage_mb)
    phrases.push_back("uses up to " + count(static_cast<std::uint64_t>(*s.max_storage_mb), "MB", "MB"));
  if (phrases.empty()) return "";
  return fmt::format("To keep everything, clipboard history now {}.", listed(phrases));
}

std::string reasons_sentence(const ImportSummary& s) {
  std::vector<std::string> phrases;
  auto add = [&](std::uint64_t n, std::string_view one, std::string_view many) {
    if (n > 0) phrases.push_back(count(n, one, many));
  };
  add(s.duplicates, "already in your history", "already in your history");
  add(s.excluded, "from an app you excluded", "from apps you excluded");
  add(s.secrets, "secret-looking entry", "secret-looking entries");
  add(s.deleted, "you deleted earlier", "you deleted earlier");
  add(s.unreadable, "that could not be read", "that could not be read");
  add(s.over_limits, "over your clipboard limits", "over your clipboard limits");
  if (phrases.empty()) return "";
  return fmt::format("Not imported: {}.", listed(phrases));
}

}  // namespace

std::expected<json::Value, std::string> run(const window_shell::AppHandle& app, const fs::path& data_root,
                                            OstrandImportScope scope) {
  std::optional<ImportSummary> clipboard;
  std::optional<std::string> clipboard_failure;
  if (scope != OstrandImportScope::library && app.try_state<ports::ClipboardStore>() && clipboard_present(data_root)) {
    auto done = import_clipboard(app, data_root);
    if (done)
      clipboard = *done;
    else
      clipboard_failure = done.error();
  }
  std::optional<LibraryImportSummary> library;
  std::optional<std::string> library_failure;
  if (scope != OstrandImportScope::clipboard) {
    auto done = import_library(app, data_root);
    if (done)
      library = *done;
    else
      library_failure = done.error();
  }
  if (!clipboard && !library)
    return std::unexpected(clipboard_failure ? *clipboard_failure
                           : library_failure ? *library_failure
                                             : std::string("Ostrand's data was not found on this computer."));

  std::vector<std::string> phrases;
  if (clipboard) phrases.push_back(count(clipboard->imported, "clipboard entry", "clipboard entries"));
  if (library) phrases.push_back(count(library->imported, "library item", "library items"));
  bool nothing = std::all_of(phrases.begin(), phrases.end(), [](const std::string& p) { return p.starts_with("0 "); });
  std::string message;
  if (nothing) {
    message = "Nothing new to import from Ostrand.";
  } else {
    std::string joined;
    for (const auto& p : phrases) joined += (joined.empty() ? "" : " and ") + p;
    message = fmt::format("Imported {} from Ostrand.", joined);
  }
  if (clipboard) {
    for (const auto& sentence : {limits_sentence(*clipboard), reasons_sentence(*clipboard)})
      if (!sentence.empty()) message += " " + sentence;
  }
  if (library && library->failed > 0)
    message += fmt::format(" {} could not be read.", count(library->failed, "item", "items"));
  if (clipboard && !library && library_failure) message += " " + *library_failure;
  if (library && !clipboard && clipboard_failure) message += " " + *clipboard_failure;

  json::Value report = json::Value::object();
  report["clipboard"] = clipboard ? json::Value{{"imported", clipboard->imported}, {"skipped", clipboard->skipped}}
                                  : json::Value(nullptr);
  report["library"] = library ? to_json(*library) : json::Value(nullptr);
  report["message"] = message;
  return report;
}

std::expected<json::Value, std::string> ostrand_import(const window_shell::AppHandle& app, OstrandImportScope scope) {
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  if (importing.exchange(true)) return std::unexpected(std::string("An import from Ostrand is already running."));
  auto work = core::blocking_pool().submit([app, scope, lease = std::move(*lease)]() mutable {
    auto root = ostrand_directory();
    std::expected<json::Value, std::string> result =
        root ? run(app, *root, scope) : std::unexpected(std::string("Could not find your home folder."));
    lease.release();
    return result;
  });
  std::expected<json::Value, std::string> result;
  try {
    result = work.get();
  } catch (const std::exception& e) {
    result = std::unexpected(fmt::format("The import from Ostrand stopped: {}", e.what()));
  }
  importing.store(false);
  return result;
}

}  // namespace quorbit::desktop::imports::ostrand
