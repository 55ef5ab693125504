// Opening and revealing through the desktop's own tools. See opener.h.
#include "desktop/platform/linux/opener.h"

#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/files/files.h"

namespace quorbit::platform::linux_platform::opener {

namespace fs = std::filesystem;

namespace {

// A URI scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool has_scheme(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // The cast matters because std::isalpha is undefined for a negative char, which a UTF-8 byte can
  // be. Requiring a letter first also means an accepted address can't begin with "-" and be taken
  // for an option.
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
  // Needs an absolute path, which reveal makes before it calls here; a relative one gives null.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    g_object_unref(bus);
    return std::unexpected(PlatformError::native("The file's address could not be made."));
  }
  const gchar* uris[] = {uri, nullptr};
  // The call takes over the floating argument tuple, so only uri and bus are released below. It
  // blocks for at most 3000 ms, after which reply is null and error holds the reason.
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
  std::string name = program();
  std::vector<char*> argv;
  argv.push_back(name.data());
  // argv needs writable char pointers, so the arguments are copied; neither copies nor name may
  // change while argv points into them.
  std::vector<std::string> copies(arguments);
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // A session of its own, so that what the opener starts does not end with us, and the
  // user's file-creation mask: what it starts is the user's program, not part of ours.
  auto child_setup = [](gpointer) {
    ::setsid();
    core::files::restore_user_file_mask();
  };
  GPid pid = 0;
  GError* failure = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself, and the waitpid below
  // would have no status to collect.
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, child_setup, nullptr, &pid, &failure)) {
    int code = EIO;
    if (failure && failure->domain == G_SPAWN_ERROR && failure->code == G_SPAWN_ERROR_NOENT) code = ENOENT;
    if (failure && failure->domain == G_SPAWN_ERROR && failure->code == G_SPAWN_ERROR_ACCES) code = EACCES;
    g_clear_error(&failure);
    return std::unexpected(PlatformError::native(
        fmt::format("Could not start {}: {}", name, std::error_code(code, std::system_category()).message())));
  }

  // The waiter reaps the opener whenever it ends, even after we stopped waiting.
  auto status = std::make_shared<std::promise<int>>();
  auto done = status->get_future();
  // The thread shares ownership of the promise, so it can still set the status after run has
  // returned and dropped its future.
  std::thread([pid, status] {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    status->set_value(raw);
  }).detach();
  // A timeout counts as success. Leaving here does not block, since a future taken from a promise,
  // unlike one from std::async, does not wait in its destructor.
  if (done.wait_for(wait) != std::future_status::ready) return {};
  int raw = done.get();
  if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0) return {};
  // Follows the shell's convention for a child ended by a signal: SIGTERM, 15, is reported as 143,
  // while a plain exit with 3 stays 3.
  int code = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return std::unexpected(PlatformError::native(fmt::format("{} could not open it (status {}).", name, code)));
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
  // Any failure falls through to opening a folder, be it no bus, no file manager or a timeout, and
  // its message is dropped.
  if (show_items(absolute)) return {};
  // Without a file manager: a file's folder, or a folder itself.
  std::error_code kind;
  // With an error code is_directory returns false instead of throwing, so a path that does not
  // exist leads to its parent folder: /a/b/c.png opens /a/b.
  return open_path(fs::is_directory(absolute, kind) ? absolute : absolute.parent_path());
}

}  // namespace quorbit::platform::linux_platform::opener
