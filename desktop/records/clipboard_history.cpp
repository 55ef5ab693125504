// The clipboard history's shared records. See clipboard_history.h.
#include "desktop/records/clipboard_history.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace quorbit::desktop::records {

namespace {

clipboard::capture_policy::AppSet normalized(const std::vector<std::string>& ids) {
  clipboard::capture_policy::AppSet set;
  for (const auto& id : ids) {
    auto first = id.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) continue;
    auto last = id.find_last_not_of(" \t\r\n");
    std::string trimmed = id.substr(first, last - first + 1);
    std::ranges::transform(trimmed, trimmed.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    set.insert(std::move(trimmed));
  }
  return set;
}

}  // namespace

ClipboardConfig ClipboardConfig::from_settings(const core::settings::Settings& s) {
  ClipboardConfig config;
  config.enabled = s.clipboard_history_enabled;
  config.record_secrets = s.clipboard_history_record_secrets;
  config.excluded_apps = normalized(s.clipboard_history_excluded_apps);
  config.sensitive_apps = normalized(s.clipboard_history_sensitive_apps);
  config.retention = clipboard::Retention::from_settings(
      s.clipboard_history_retention_days, s.clipboard_history_keep_forever, s.clipboard_history_max_entries,
      s.clipboard_history_max_storage_mb, s.clipboard_history_secret_lifetime_minutes);
  return config;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string path_text(const std::filesystem::path& path) {
  const auto& raw = path.native();
  if (g_utf8_validate(raw.data(), gssize(raw.size()), nullptr)) return raw;
  gchar* valid = g_utf8_make_valid(raw.data(), gssize(raw.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

}  // namespace quorbit::desktop::records
