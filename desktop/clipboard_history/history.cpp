// The clipboard-history service. See history.h.
#include "desktop/clipboard_history/history.h"

#include <algorithm>
#include <cstdio>

#include "clipboard/classifier/classifier.h"
#include "core/files/files.h"
#include "desktop/clipboard_history/pictures.h"
#include "desktop/platform/applications.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/palette.h"

namespace quorbit::desktop::clipboard_history {

namespace {

using clipboard::Entry;
using clipboard::Kind;
using core::json::Value;

Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }

Value facet_names(const clipboard::Facets& facets) {
  Value names = Value::array();
  for (auto facet : facets) names.push_back(std::string(clipboard::facet_name(facet)));
  return names;
}

bool valid_bundle_id(std::string_view id) {
  return !id.empty() && id.size() <= 200 &&
         std::ranges::all_of(id, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; });
}

}  // namespace

std::string ClipboardHistory::unavailable() const {
  std::lock_guard lock(error_mutex_);
  if (!open_error_) return "Clipboard history is still loading.";
  return "Clipboard history could not be opened (" + *open_error_ + "). Quorbit will keep trying.";
}

bool ClipboardHistory::claim_import() { return !importing.exchange(true, std::memory_order_acq_rel); }
void ClipboardHistory::release_import() { importing.store(false, std::memory_order_release); }

std::expected<void, std::string> ClipboardHistory::visit_store(const std::function<void(clipboard::Store&)>& op) {
  auto visited = with_store([&](clipboard::Store& store) {
    op(store);
    return true;
  });
  if (!visited) return std::unexpected(visited.error());
  return {};
}

void ClipboardHistory::notify_changed(const window_shell::AppHandle& app, std::uint64_t revision) {
  clipboard_history::notify_changed(app, revision);
}
std::optional<clipboard::Thumbnail> ClipboardHistory::thumbnail_from_file(const fs::path& path) {
  return thumbnails::from_file(path);
}
std::optional<records::ClipboardPng> ClipboardHistory::png_from_file(const fs::path& path) {
  return thumbnails::png_from_file(path);
}

records::ClipboardConfig ClipboardHistory::config() const {
  std::lock_guard lock(config_mutex_);
  return config_;
}

void ClipboardHistory::set_config(records::ClipboardConfig config) {
  std::lock_guard lock(config_mutex_);
  config_ = std::move(config);
}

void ClipboardHistory::set_open_error(std::optional<std::string> error) {
  std::lock_guard lock(error_mutex_);
  open_error_ = std::move(error);
}

std::uint64_t ClipboardHistory::install_store(clipboard::Store store) {
  std::lock_guard lock(store_mutex_);
  store_.emplace(std::move(store));
  return store_->revision();
}

void ClipboardHistory::adopt_monitor(std::thread thread) {
  std::lock_guard lock(monitor_mutex_);
  if (monitor_.joinable() || monitor_stopped_)
    thread.detach();  // a second start, or one after the stop: that thread ends at its first wait
  else
    monitor_ = std::move(thread);
}

bool ClipboardHistory::monitor_stopped() {
  std::lock_guard lock(monitor_mutex_);
  return monitor_stopped_;
}

void ClipboardHistory::request_monitor_stop() {
  std::lock_guard lock(monitor_mutex_);
  monitor_stopped_ = true;
}

void ClipboardHistory::stop_monitor() {
  request_monitor_stop();
  std::thread thread;
  {
    std::lock_guard lock(monitor_mutex_);
    thread = std::move(monitor_);
  }
  if (!thread.joinable()) return;
  // The monitor's own last reference to this history ends it on that thread.
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

std::optional<std::string> ClipboardHistory::app_icon(const window_shell::AppHandle& app,
                                                      const std::string& bundle_id) {
  if (!valid_bundle_id(bundle_id)) return std::nullopt;
  {
    std::lock_guard lock(icon_mutex_);
    if (auto cached = icons_.find(bundle_id); cached != icons_.end()) {
      if (!cached->second) return std::nullopt;
      std::error_code ec;
      if (!fs::exists(*cached->second, ec)) return std::nullopt;
      return records::path_text(*cached->second);
    }
  }
  auto folder = with_store([](clipboard::Store& store) { return store.dir() / "AppIcons"; });
  if (!folder) return std::nullopt;
  std::optional<fs::path> made;
  if (auto png = app.state<platform::Shell>().applications->application_icon_png(bundle_id, 32)) {
    auto path = *folder / (bundle_id + ".png");
    if (core::files::create_private_folders(*folder) && core::files::atomic_replace(path, *png)) made = path;
  }
  std::lock_guard lock(icon_mutex_);
  icons_[bundle_id] = made;
  return made ? std::optional(records::path_text(*made)) : std::nullopt;
}

void notify_changed(const window_shell::AppHandle& app, std::uint64_t revision) {
  Value payload{{"revision", revision}};
  window_shell::AppHandle handle = app;
  handle.emit_to("clipboard-history", "clipboard-history-changed", payload);
  handle.emit_to("library", "clipboard-history-changed", payload);
}

void apply_settings(const window_shell::AppHandle& app, const core::settings::Settings& settings) {
  auto history = app.try_state<ClipboardHistory>();
  if (!history) return;
  auto fresh = records::ClipboardConfig::from_settings(settings);
  auto old = history->config();
  history->set_config(fresh);
  history->enabled.store(fresh.enabled);
  if (auto palette = app.try_state<ports::Palette>(); palette && !old.enabled && fresh.enabled) palette->prewarm(app);
  bool excluded_changed = old.excluded_apps != fresh.excluded_apps;
  clipboard::capture_policy::AppSet newly_sensitive;
  for (const auto& id : fresh.sensitive_apps)
    if (!old.sensitive_apps.contains(id)) newly_sensitive.insert(id);
  auto changed = history->with_store([&](clipboard::Store& store) -> std::optional<std::uint64_t> {
    std::size_t n = 0;
    auto count = [&](clipboard::StoreResult<std::size_t> r) { n += r ? *r : 0; };
    if (!newly_sensitive.empty())
      count(fresh.record_secrets ? store.mark_secret_from(newly_sensitive) : store.purge_excluded(newly_sensitive));
    count(store.set_retention(fresh.retention, records::now_ms()));
    if (excluded_changed) count(store.purge_excluded(fresh.excluded_apps));
    if (old.record_secrets && !fresh.record_secrets) count(store.purge_secrets());
    if (n == 0) return std::nullopt;
    return store.revision();
  });
  if (changed && *changed) notify_changed(app, **changed);
}

Value summarize(const clipboard::Store& store, const Entry& entry) {
  Value thumbnail = nullptr;
  if (!entry.secret) {
    if (auto path = store.thumbnail_path(entry)) {
      std::error_code ec;
      if (fs::exists(*path, ec)) thumbnail = records::path_text(*path);
    }
  }
  auto files = entry.file_count();
  return Value{{"id", entry.id},
               {"kind", std::string(clipboard::kind_name(entry.kind))},
               {"facets", facet_names(entry.facets)},
               {"preview", entry.secret ? entry.masked_preview() : entry.preview},
               {"sourceAppName", optional_text(entry.source_name)},
               {"sourceBundleId", optional_text(entry.source_bundle_id)},
               {"agentSession", optional_text(entry.agent_session)},
               {"copiedAt", entry.copied_at},
               {"isPinned", entry.pinned},
               {"isSecret", entry.secret},
               {"color", entry.secret ? Value(nullptr) : optional_text(entry.color)},
               {"thumbnailPath", thumbnail},
               {"byteCount", entry.byte_count},
               {"fileCount", files ? Value(*files) : Value(nullptr)}};
}

Value detail(const clipboard::Store& store, const Entry& entry, bool reveal) {
  bool hidden = entry.secret && !reveal;
  Value text = nullptr;
  std::size_t omitted = 0;
  if (!hidden && entry.payload) {
    auto [shown, left_out] = clipboard::classifier::detail_text(*entry.payload);
    text = std::move(shown);
    omitted = left_out;
  }
  Value image = nullptr;
  if (!hidden && entry.kind == Kind::image) {
    auto path = store.image_path(entry.id);
    std::error_code ec;
    if (fs::exists(path, ec)) image = records::path_text(path);
  }
  Value files = nullptr;
  if (!hidden && entry.kind == Kind::file) {
    files = Value::array();
    for (const auto& path : entry.file_paths()) files.push_back(records::path_text(path));
  }
  auto size = [](const std::optional<std::uint32_t>& v) { return v ? Value(*v) : Value(nullptr); };
  return Value{{"id", entry.id},
               {"text", text},
               {"omittedCharacters", omitted},
               {"imagePath", image},
               {"filePaths", files},
               {"width", size(entry.image_width)},
               {"height", size(entry.image_height)}};
}

QueryPage query_page(clipboard::Store& store, std::string_view text, clipboard::search::Filter filter,
                     std::uint64_t limit) {
  QueryPage page;
  auto reaped = store.reap(records::now_ms());
  page.reaped = reaped && *reaped > 0;
  limit = std::clamp<std::uint64_t>(limit, 1, 1'000'000);
  auto found = store.query(text, filter, std::size_t(limit));
  Value entries = Value::array();
  for (const auto* entry : found.entries) entries.push_back(summarize(store, *entry));
  page.revision = store.revision();
  page.result = Value{{"entries", std::move(entries)}, {"total", found.total}, {"revision", page.revision}};
  return page;
}

std::expected<std::uint64_t, std::string> pin_entry(clipboard::Store& store, std::string_view id, bool pinned) {
  const auto* entry = store.get(id);
  if (!entry) return std::unexpected(std::string("That entry is no longer in the history."));
  if (pinned && entry->secret)
    return std::unexpected(std::string("A password or key can't be pinned: it is kept only briefly."));
  if (auto set = store.set_pinned(id, pinned); !set) return std::unexpected(set.error().message);
  return store.revision();
}

}  // namespace quorbit::desktop::clipboard_history
