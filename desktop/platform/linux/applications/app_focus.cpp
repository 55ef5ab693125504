// The application in front, bringing one forward, and applications by desktop entry.
// See app_focus.h.
#include "desktop/platform/linux/applications/app_focus.h"

#include <X11/Xatom.h>
#include <gio/gdesktopappinfo.h>

#include <filesystem>
#include <memory>
#include <mutex>

namespace quorbit::platform::linux_platform {

namespace {

constexpr std::string_view not_running = "That app is no longer running.";

}  // namespace

std::optional<x11::WindowApplication> focused_window_application(x11::Connection& c) {
  auto active = x11::read_cardinal(c, c.root(), c.atom("_NET_ACTIVE_WINDOW"));
  if (!active || *active == 0) return std::nullopt;
  auto application = x11::window_application(c, *active);
  if (!application.app_id && !application.pid) return std::nullopt;
  return application;
}

std::optional<ForegroundApplication> keyboard_focus_application(x11::Connection& c) {
  auto application = focused_window_application(c);
  if (!application) return std::nullopt;
  return ForegroundApplication{application->app_id, application->pid, application->name,
                               application->terminal.has_value()};
}

Result<> activate_application(x11::Connection& c, std::int32_t pid) {
  auto clients = x11::read_cardinals(c, c.root(), c.atom("_NET_CLIENT_LIST"));
  for (auto window : clients) {
    if (x11::window_pid(c, window) != pid) continue;
    auto lock = c.lock();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = c.atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // the request comes from a pager, not the window's own program
    event.xclient.data.l[1] = CurrentTime;
    x11::ErrorTrap trap(c);
    XSendEvent(c.display(), c.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(c.display());
    if (trap.error()) return std::unexpected(PlatformError::native(std::string(not_running)));
    return {};
  }
  return std::unexpected(PlatformError::native(std::string(not_running)));
}

std::optional<std::string> application_name(std::string_view app_id) {
  auto entry = x11::desktop_entry(app_id);
  if (!entry) return std::nullopt;
  return entry->name;
}

std::optional<std::string> application_icon_png(std::string_view app_id, std::uint32_t edge) {
  return x11::application_icon_png(app_id, edge);
}

Result<InstalledApplication> application_at_path(std::string_view path) {
  const std::filesystem::path file(path);
  auto refused = [] { return std::unexpected(PlatformError::native("That is not an application.")); };
  if (file.extension() != ".desktop") return refused();
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
  if (info == nullptr) return refused();
  std::unique_ptr<GDesktopAppInfo, void (*)(gpointer)> owned(info, g_object_unref);
  const char* name = g_app_info_get_name(G_APP_INFO(info));
  if (name == nullptr || *name == '\0') return refused();
  return InstalledApplication{file.stem().string(), name, file.string()};
}

x11::Connection* focus_connection() {
  static std::once_flag once;
  static std::unique_ptr<x11::Connection> connection;
  std::call_once(once, [] { connection = x11::Connection::open(); });
  return connection.get();
}

}  // namespace quorbit::platform::linux_platform
