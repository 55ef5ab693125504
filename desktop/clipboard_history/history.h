// The clipboard-history service: the desktop layer's single owner of the clipboard store.
// One managed object, `ClipboardHistory`, holds the store once the monitor opened it
// (monitor.h), the configuration made from the settings, the application-icon cache and
// the flags the monitor reads. Every use of the store goes through `with_store`, which
// runs one operation under the store lock.
//
// Wire records (camelCase keys, in this order):
//   EntrySummary: id, kind, facets, preview (masked for a secret), sourceAppName,
//     sourceBundleId, agentSession, copiedAt, isPinned, isSecret, color (null for a
//     secret), thumbnailPath (when the file exists; null for a secret), byteCount,
//     fileCount
//   Detail: id, text, omittedCharacters, imagePath, filePaths, width, height (a secret
//     without reveal: null text, 0, null paths; its size is still given)
//   QueryResult: entries, total, revision
// Change event: "clipboard-history-changed" {"revision": n} to the windows
// "clipboard-history" and "library".
//
// Threading: each field has its own mutex, held only for the step that needs it. Apart
// from the seen-count lock (held through a whole monitor poll), no code holds two of
// them at once. Lock order where they nest: seen count, own writes, configuration,
// store. Change notices are sent after the store lock is released.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "clipboard/store/store.h"
#include "core/json/json.h"
#include "core/settings/snapshot.h"
#include "desktop/ports/clipboard.h"
#include "desktop/records/clipboard_history.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::clipboard_history {

namespace fs = std::filesystem;

// What the monitor and the operations apply, made from the settings (records/clipboard_history.h).

// Also what the clipboard palette and an import ask of the history (ports::ClipboardFeed:
// catch_up in monitor.h; ports::ClipboardStore: the store, the importing flag, the
// configuration, notify_changed and the picture readers of pictures.h).
class ClipboardHistory : public ports::ClipboardFeed, public ports::ClipboardStore {
 public:
  using provides = window_shell::Offers<ports::ClipboardFeed, ports::ClipboardStore>;
  void catch_up(const window_shell::AppHandle& app, std::chrono::milliseconds timeout) override;
  bool claim_import() override;
  void release_import() override;
  std::expected<void, std::string> visit_store(const std::function<void(clipboard::Store&)>& op) override;
  void notify_changed(const window_shell::AppHandle& app, std::uint64_t revision) override;
  std::optional<clipboard::Thumbnail> thumbnail_from_file(const fs::path& path) override;
  std::optional<records::ClipboardPng> png_from_file(const fs::path& path) override;

  // Runs op(store) under the store lock; the unavailable sentence when the store is not
  // open yet. op answers any value; with_store wraps it.
  template <class Op>
  auto with_store(Op&& op) -> std::expected<std::invoke_result_t<Op, clipboard::Store&>, std::string> {
    {
      std::lock_guard lock(store_mutex_);
      if (store_) return op(*store_);
    }
    return std::unexpected(unavailable());
  }
  // "Clipboard history is still loading." or "Clipboard history could not be opened ({}).
  // Quorbit will keep trying."
  std::string unavailable() const;
  records::ClipboardConfig config() const override;
  void set_config(records::ClipboardConfig config);

  // ---- the monitor's fields (monitor.cpp) ----
  void set_open_error(std::optional<std::string> error);
  // Puts the opened store into its slot (once per launch); answers its revision.
  std::uint64_t install_store(clipboard::Store store);
  std::mutex& seen_mutex() { return seen_mutex_; }
  std::optional<std::uint64_t> seen_count;  // under seen_mutex(): the last change count seen; none: not primed
  std::atomic<bool> enabled{false};         // a copy of the configuration's enabled value
  std::atomic<bool> importing{false};       // an import of another application's history writes

  // ---- the monitor thread (monitor.cpp) ----
  // Keeps the monitor thread started for this history (one per launch).
  void adopt_monitor(std::thread thread);
  // Whether the monitor has been told to stop.
  bool monitor_stopped();
  // Tells the monitor to end after its current wait, without waiting for it (the main
  // loop's exit event).
  void request_monitor_stop();
  // Stops the monitor and waits until its thread has ended, so nothing it uses (the
  // platform, the store, the application) is touched after the caller goes on: at exit,
  // before static objects are destroyed. Any thread; idempotent.
  void stop_monitor();
  ClipboardHistory() = default;
  ClipboardHistory(const ClipboardHistory&) = delete;
  ClipboardHistory& operator=(const ClipboardHistory&) = delete;
  ~ClipboardHistory() override { stop_monitor(); }

  // ---- pictures opened in the editor ----
  // Clipboard entry id → the editor capture made from it (the latest); in memory only.
  std::mutex edited_mutex;
  std::map<std::string, std::string> edited_entries;  // under edited_mutex

  // ---- application icons ----
  // The icon file of a bundle id (made at most once per launch), or none.
  std::optional<std::string> app_icon(const window_shell::AppHandle& app, const std::string& bundle_id);

 private:
  mutable std::mutex config_mutex_;
  records::ClipboardConfig config_;  // under config_mutex_
  std::mutex store_mutex_;
  std::optional<clipboard::Store> store_;  // under store_mutex_; filled once by the monitor
  mutable std::mutex error_mutex_;
  std::optional<std::string> open_error_;  // under error_mutex_: the last reason the store did not open
  std::mutex seen_mutex_;
  std::mutex monitor_mutex_;
  bool monitor_stopped_ = false;  // under monitor_mutex_
  std::thread monitor_;           // under monitor_mutex_
  std::mutex icon_mutex_;
  std::map<std::string, std::optional<fs::path>> icons_;  // under icon_mutex_; none: no icon
};

// "clipboard-history-changed" {"revision"} to "clipboard-history", then "library".
void notify_changed(const window_shell::AppHandle& app, std::uint64_t revision);

// The settings hook: applies a new snapshot after a clipboard setting changed.
void apply_settings(const window_shell::AppHandle& app, const core::settings::Settings& settings);

// ---- wire records ----------------------------------------------------------------
core::json::Value summarize(const clipboard::Store& store, const clipboard::Entry& entry);
core::json::Value detail(const clipboard::Store& store, const clipboard::Entry& entry, bool reveal);

// ---- operations (each one acquisition of the store lock) --------------------------
struct QueryPage {
  core::json::Value result;  // QueryResult
  bool reaped = false;       // expired entries were removed
  std::uint64_t revision = 0;
};
QueryPage query_page(clipboard::Store& store, std::string_view text, clipboard::search::Filter filter,
                     std::uint64_t limit);
// The revision, or a sentence ("That entry is no longer in the history.", the secret
// refusal or the store's error).
std::expected<std::uint64_t, std::string> pin_entry(clipboard::Store& store, std::string_view id, bool pinned);

}  // namespace quorbit::desktop::clipboard_history
