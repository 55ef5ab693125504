// Global shortcuts, the shortcut recorder, notifications and the keyboard settings of
// the Linux platform. See linux_platform.h, hotkeys.h and shortcut_recorder.h.
//
// Notifications go to org.freedesktop.Notifications on the session bus. A notice with
// actions is refused (Unsupported "Notifications") when no server answers or the server
// does not offer actions: a notice whose buttons cannot be pressed would leave the user
// with nothing to do, and the caller then opens the window itself. The receiver yields
// the chosen action's id (ActionInvoked), or nothing when the notice is closed.
//
// The keyboard settings are the desktop's own program, the first found on PATH, started
// with a fixed argument list (no shell).
#include <gio/gio.h>
#include <glib.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/process/process.h"
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/screen_reading/atspi/fields.h"
#include "desktop/platform/linux/screen_reading/screen_understanding.h"
#include "desktop/platform/linux/session/session_backend.h"
#include "desktop/platform/linux/shortcuts/hotkeys.h"
#include "desktop/platform/linux/shortcuts/shortcut_recorder.h"
#include "desktop/platform/linux/shortcuts/shortcuts_backend.h"
#include "desktop/platform/main_thread.h"

namespace quorbit::platform {

namespace {

// One shown notification waiting for its answer. Freed when its signals are dropped.
struct Pending {
  GDBusConnection* bus = nullptr;
  std::atomic<guint32> id{0};  // set by notify's thread after the reply; read on the main loop
  guint invoked = 0;
  guint closed = 0;
  std::promise<std::optional<std::string>> answer;
  bool answered = false;
};

void finish(Pending* pending, std::optional<std::string> choice) {
  if (pending->answered) return;
  pending->answered = true;
  pending->answer.set_value(std::move(choice));
  g_dbus_connection_signal_unsubscribe(pending->bus, pending->invoked);
  g_dbus_connection_signal_unsubscribe(pending->bus, pending->closed);  // frees pending
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
               gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (g_str_equal(signal, "ActionInvoked") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    if (id != 0 && id == pending->id.load()) finish(pending, std::string(key));
  } else if (g_str_equal(signal, "NotificationClosed") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    if (id != 0 && id == pending->id.load()) finish(pending, std::nullopt);
  }
}

void free_pending(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (!pending->answered) pending->answer.set_value(std::nullopt);
  g_object_unref(pending->bus);
  delete pending;
}

bool offers_actions(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                "org.freedesktop.Notifications", "GetCapabilities", nullptr,
                                                G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply == nullptr) return false;
  bool actions = false;
  GVariantIter* iter = nullptr;
  const gchar* capability = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &capability))
    if (g_str_equal(capability, "actions")) actions = true;
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return actions;
}

}  // namespace

linux_platform::ShortcutsBackend::ShortcutsBackend(std::shared_ptr<linux_platform::LinuxSession> session)
    : session_(std::move(session)) {}

linux_hotkeys::Hotkeys& linux_platform::ShortcutsBackend::hotkeys() {
  std::call_once(hotkeys_once_, [this] { hotkeys_ = std::make_shared<linux_hotkeys::Hotkeys>(); });
  return *hotkeys_;
}

Result<> linux_platform::ShortcutsBackend::register_hotkey(const desktop::window_shell::AppHandle& app,
                                                           HotkeyAction action, std::string_view shortcut,
                                                           HotkeyHandler handler) {
  auto registered = hotkeys().register_hotkey(app, action, shortcut, std::move(handler));
  if (registered && action == HotkeyAction::VoiceCapture) {
    // A held voice chord's key grab hides the focused field from the accessibility bus:
    // from now on the focus is followed, so a dictation knows the field it starts over.
    // On a thread: the bus may take its time to answer, and the caller is the main loop.
    try {
      std::thread([screen = session_->screen()] { atspi::follow_focus(screen->reader()); }).detach();
    } catch (const std::system_error&) {
      // No thread: the first reading of a field starts following the focus instead.
    }
  }
  return registered;
}

bool linux_platform::ShortcutsBackend::voice_chord_held() { return hotkeys().voice_chord_held(); }

Result<> linux_platform::ShortcutsBackend::unregister_hotkey(const desktop::window_shell::AppHandle& app,
                                                             HotkeyAction action) {
  return hotkeys().unregister_hotkey(app, action);
}

Result<> linux_platform::ShortcutsBackend::record_shortcut(const desktop::window_shell::AppHandle& app, bool active) {
  return on_main(app, [&](MainThreadToken) { return shortcut_recorder::record(app, active); });
}

Result<> linux_platform::ShortcutsBackend::open_hotkey_settings(const desktop::window_shell::AppHandle& app) {
  // The desktops' keyboard-shortcut settings, in the order they are looked for.
  static const std::vector<std::vector<const char*>> programs = {
      {"gnome-control-center", "keyboard"}, {"systemsettings", "kcm_keys"},    {"systemsettings5", "kcm_keys"},
      {"xfce4-keyboard-settings"},          {"cinnamon-settings", "keyboard"}, {"mate-keybinding-properties"},
  };
  for (const auto& program : programs) {
    gchar* path = g_find_program_in_path(program[0]);
    if (path == nullptr) continue;
    core::process::Command command;
    command.program = path;
    g_free(path);
    command.args.assign(program.begin() + 1, program.end());
    command.stdin_mode = core::process::Stdio::inherit;
    command.stdout_mode = core::process::Stdio::inherit;
    // The settings program is the user's, not part of us: launch gives it a session of
    // its own and the user's file-creation mask.
    auto launched = core::process::launch(command);
    if (launched) return {};
    // The wording GLib gave this failure before.
    return std::unexpected(PlatformError::native(
        fmt::format("Could not open the keyboard settings: Failed to execute child process “{}” ({})", command.program,
                    launched.error().message)));
  }
  return Shortcuts::open_hotkey_settings(app);
}

Result<std::future<std::optional<std::string>>> linux_platform::SessionBackend::notify(
    const desktop::window_shell::AppHandle&, const Notice& notice) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return std::unexpected(PlatformError::unsupported("Notifications"));
  if (!notice.actions.empty() && !offers_actions(bus)) {
    g_object_unref(bus);
    return std::unexpected(PlatformError::unsupported("Notifications"));
  }
  auto* pending = new Pending{};
  pending->bus = bus;
  auto future = pending->answer.get_future();
  // Listen before asking, so that an answer cannot come before we hear it.
  pending->invoked = g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.Notifications", "ActionInvoked",
                                                        "/org/freedesktop/Notifications", nullptr,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, on_signal, pending, nullptr);
  pending->closed = g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.Notifications",
                                                       "NotificationClosed", "/org/freedesktop/Notifications", nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, on_signal, pending, free_pending);

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& action : notice.actions) {
    g_variant_builder_add(&actions, "s", action.id.c_str());
    g_variant_builder_add(&actions, "s", action.title.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Quorbit", 0U, "", notice.title.c_str(), notice.body ? notice.body->c_str() : "",
                    &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) {
    std::string message = error ? error->message : "no answer";
    g_clear_error(&error);
    g_dbus_connection_signal_unsubscribe(bus, pending->invoked);
    g_dbus_connection_signal_unsubscribe(bus, pending->closed);
    return std::unexpected(PlatformError::native("The notification could not be shown: " + message));
  }
  // The id is set on this thread while the signals are handled on the main loop: an
  // answer to our id can only follow the reply that names it.
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  pending->id.store(id);
  g_variant_unref(reply);
  return future;
}

}  // namespace quorbit::platform
