// Launching at login through an XDG autostart entry. See autostart.h.
#include "desktop/platform/linux/session/autostart.h"

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "core/files/files.h"

namespace quorbit::platform::linux_platform::autostart {

namespace fs = std::filesystem;

namespace {

// Characters that make an Exec argument need quotes (Desktop Entry Specification).
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

// The string escapes of a desktop file value, applied after the Exec quoting.
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

fs::path entry_path() {
  if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && *value && fs::path(value).is_absolute())
    return fs::path(value) / "autostart" / "quorbit.desktop";
  if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute())
    return fs::path(home) / ".config" / "autostart" / "quorbit.desktop";
  return {};
}

std::string quote_exec_argument(std::string_view argument) {
  std::string body;
  for (char c : argument) {
    if (c == '%') {
      body += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') body += '\\';
    body += c;
  }
  bool needs_quotes = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
  return needs_quotes ? "\"" + body + "\"" : body;
}

std::string entry_text(const fs::path& program) {
  return fmt::format(
      "[Desktop Entry]\nType=Application\nName=Quorbit\nExec={}\nIcon=quorbit\nTerminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      escape_value(quote_exec_argument(program.string())));
}

bool enabled(const fs::path& entry) {
  if (entry.empty()) return false;
  std::ifstream in(entry);
  if (!in) return false;
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    std::string text = trim(line);
    if (text.starts_with('[')) {
      in_main_group = text == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string key = trim(std::string_view(text).substr(0, equals));
    std::string value = trim(std::string_view(text).substr(equals + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

Result<> set_enabled(const fs::path& entry, const fs::path& program, bool on) {
  if (entry.empty()) return std::unexpected(PlatformError::native("Quorbit could not find your configuration folder."));
  std::error_code ec;
  if (!on) {
    if (!fs::exists(fs::symlink_status(entry, ec))) return {};
    if (!fs::remove(entry, ec) && ec)
      return std::unexpected(
          PlatformError::native(fmt::format("Could not remove {}: {}", entry.string(), ec.message())));
    return {};
  }
  if (enabled(entry)) return {};
  // Private like our other files: the session that starts it runs as the user.
  if (auto made = core::files::create_private_folders(entry.parent_path()); !made)
    return std::unexpected(PlatformError::native(made.error().message));
  if (auto written = core::files::atomic_replace(entry, entry_text(program)); !written)
    return std::unexpected(PlatformError::native(written.error().message));
  return {};
}

}  // namespace quorbit::platform::linux_platform::autostart
