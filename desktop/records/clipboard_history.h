// What the clipboard history shares with the features that write into it (an import of
// another application's history): the configuration made from the settings, a decoded
// picture, the clock it stamps entries with and the text of a stored path. Pure; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "clipboard/capture_policy/capture_policy.h"
#include "clipboard/retention/retention.h"
#include "core/settings/snapshot.h"

namespace quorbit::desktop::records {

// What the monitor and the operations apply, made from the settings.
struct ClipboardConfig {
  clipboard::capture_policy::AppSet excluded_apps;   // never recorded; stored ones deleted
  clipboard::capture_policy::AppSet sensitive_apps;  // always secrets
  clipboard::Retention retention;
  bool enabled = false;
  bool record_secrets = true;

  static ClipboardConfig from_settings(const core::settings::Settings& settings);
};

// A picture as PNG bytes with its size in pixels.
struct ClipboardPng {
  std::string bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The current UTC time in milliseconds since the Unix epoch.
std::int64_t now_ms();

// The path's bytes as UTF-8, invalid sequences replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace quorbit::desktop::records
