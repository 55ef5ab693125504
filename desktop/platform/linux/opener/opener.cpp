// Opening and revealing through the desktop's own tools. See opener.h.
#include "desktop/platform/linux/opener/opener.h"

#include <gio/gio.h>

#include <cctype>
#include <cstdlib>
#include <future>

#include <fmt/format.h>

#include "core/process/process.h"
#include "desktop/platform/linux/opener/opener_backend.h"

namespace quorbit::platform::linux_platform::opener {

namespace fs = std::filesystem;

namespace {

// A URI scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool has_scheme(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
  for (char c : uri.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

Result<> show_items(const fs::path& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return std::unexpected(PlatformError::native("The session bus is unavailable."));
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    g_object_unref(bus);
    return std::unexpected(PlatformError::native("The file's address could not be made."));
  }
  const gchar* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
  g_free(uri);
  g_object_unref(bus);
  if (reply == nullptr) {
    std::string message = error != nullptr ? error->message : "no answer";
    g_clear_error(&error);
    return std::unexpected(PlatformError::native(message));
  }
  g_variant_unref(reply);
  return {};
}

}  // namespace

std::string program() {
  if (const char* set = std::getenv("QUORBIT_OPENER"); set != nullptr && *set != '\0') return set;
  return "xdg-open";
}

Result<> run(const std::vector<std::string>& arguments, std::chrono::milliseconds wait) {
  // The opener and what it starts are the user's programs: started in a session of their
  // own with the user's file-creation mask, they do not end with us.
  core::process::Command command;
  command.program = program();
  command.args = arguments;
  command.stdin_mode = core::process::Stdio::inherit;
  command.stdout_mode = core::process::Stdio::inherit;
  auto done = core::process::launch(command);
  if (!done) {
    return std::unexpected(
        PlatformError::native(fmt::format("Could not start {}: {}", command.program, done.error().message)));
  }
  // The launch reaps the opener whenever it ends, even after we stopped waiting.
  if (done->wait_for(wait) != std::future_status::ready) return {};
  auto status = done->get();
  if (status == core::process::ExitStatus{0, 0}) return {};
  return std::unexpected(
      PlatformError::native(fmt::format("{} could not open it (status {}).", command.program, status.shell_code())));
}

Result<> open_path(const fs::path& path) {
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  if (ec) return std::unexpected(PlatformError(ec));
  return run({absolute.lexically_normal().string()});
}

Result<> open_uri(std::string_view uri) {
  if (!has_scheme(uri)) return std::unexpected(PlatformError::native("That address cannot be opened."));
  return run({std::string(uri)});
}

Result<> reveal(const fs::path& path) {
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  if (ec) return std::unexpected(PlatformError(ec));
  absolute = absolute.lexically_normal();
  if (show_items(absolute)) return {};
  // Without a file manager: a file's folder, or a folder itself.
  std::error_code kind;
  return open_path(fs::is_directory(absolute, kind) ? absolute : absolute.parent_path());
}

}  // namespace quorbit::platform::linux_platform::opener

namespace quorbit::platform {

Result<> linux_platform::OpenerBackend::open_uri(std::string_view uri) { return linux_platform::opener::open_uri(uri); }

Result<> linux_platform::OpenerBackend::reveal(const std::filesystem::path& path) {
  return linux_platform::opener::reveal(path);
}

}  // namespace quorbit::platform
