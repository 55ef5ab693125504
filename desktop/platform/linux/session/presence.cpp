// One presence sample from the X server and logind. See presence.h.
#include "desktop/platform/linux/session/presence.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>

namespace quorbit::platform::linux_platform {

namespace {

// Samples whether someone is at the machine: idle time and display power come from the X server,
// lock and console state from logind over the system bus. sample() calls the three readers in
// turn, and each takes the mutex for itself, so the connections are never used by two threads at
// once. The display is opened once at construction; the bus is opened on first need and again
// after it closes. A source that fails yields no value, and sample() then fills in the answer that
// speaks for presence. This timeout bounds each method call, not the whole sample.
constexpr int bus_timeout_ms = 500;

// A boolean property out of a GetAll answer's a{sv}; absent when missing or not "b".
std::optional<bool> boolean_property(GVariant* properties, const char* name) {
  // Gives a new reference, or null when the type differs, so only a found value is released.
  GVariant* value = g_variant_lookup_value(properties, name, G_VARIANT_TYPE_BOOLEAN);
  if (value == nullptr) return std::nullopt;
  bool out = g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  return out;
}

// The object path of our login session, or empty.
std::string session_path(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = nullptr;
  // The session named by the environment goes first. If logind does not know it, or the variable
  // is unset, the process id decides.
  if (const char* id = std::getenv("XDG_SESSION_ID"); id != nullptr && *id != '\0') {
    reply = g_dbus_connection_call_sync(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "GetSession", g_variant_new("(s)", id),
                                        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, bus_timeout_ms, nullptr,
                                        &error);
    // Also resets the pointer to null, which GLib requires before it is passed to the second call.
    g_clear_error(&error);
  }
  if (reply == nullptr) {
    reply = g_dbus_connection_call_sync(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "GetSessionByPID",
                                        g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"),
                                        G_DBUS_CALL_FLAGS_NO_AUTO_START, bus_timeout_ms, nullptr, &error);
    g_clear_error(&error);
  }
  if (reply == nullptr) return {};
  const gchar* path = nullptr;
  // The & borrows the string from the reply, so it must be copied before the reply is released.
  g_variant_get(reply, "(&o)", &path);
  std::string out = path != nullptr ? path : "";
  g_variant_unref(reply);
  return out;
}

}  // namespace

// What is kept between samples. After construction it is reached only with the sampler's mutex
// held.
struct PresenceSampler::Connections {
  Display* display = nullptr;
  bool has_screensaver = false;
  bool has_dpms = false;
  GDBusConnection* bus = nullptr;
  std::string session;  // the session's object path once found

  ~Connections() {
    if (display != nullptr) XCloseDisplay(display);
    if (bus != nullptr) g_object_unref(bus);
  }

  // An empty name lets Xlib take the display from DISPLAY. A failed open is not retried: idle time
  // and display power then stay unknown for this sampler's life.
  void open_display(const std::string& name) {
    display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) return;
    int event = 0, error = 0;
    has_screensaver = XScreenSaverQueryExtension(display, &event, &error) != 0;
    // DPMSCapable is asked only once the extension is known to be there.
    has_dpms = DPMSQueryExtension(display, &event, &error) != 0 && DPMSCapable(display) != 0;
  }

  // The open bus connection, or null when none can be made; the next call then tries again.
  GDBusConnection* system_bus() {
    if (bus != nullptr && g_dbus_connection_is_closed(bus)) {
      g_object_unref(bus);
      bus = nullptr;
      // The path came from the lost connection, so it is looked up afresh on the new one.
      session.clear();
    }
    if (bus != nullptr) return bus;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (address == nullptr) {
      g_clear_error(&error);
      return nullptr;
    }
    // A private connection: the shared one would outlive a test's bus and our sampler.
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    g_clear_error(&error);
    // Losing the bus must only close the connection, not end the process.
    if (bus != nullptr) g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
  }
};

PresenceSampler::PresenceSampler(std::string display_name)
    : connections_(std::make_unique<Connections>()), display_name_(std::move(display_name)) {
  connections_->open_display(display_name_);
}

PresenceSampler::~PresenceSampler() = default;

std::optional<double> PresenceSampler::idle_seconds() {
  std::lock_guard lock(mutex_);
  auto& c = *connections_;
  if (c.display == nullptr || !c.has_screensaver) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr) return std::nullopt;
  std::optional<double> out;
  // The server counts in milliseconds: 1500 becomes 1.5 seconds.
  if (XScreenSaverQueryInfo(c.display, DefaultRootWindow(c.display), info) != 0) out = info->idle / 1000.0;
  XFree(info);
  return out;
}

SessionState PresenceSampler::session() {
  std::lock_guard lock(mutex_);
  auto& c = *connections_;
  GDBusConnection* bus = c.system_bus();
  if (bus == nullptr) return {};
  // Looked up only while unknown, so a usual sample costs one bus call. The worst case is three,
  // two for the path and one for the properties, each with its own timeout.
  if (c.session.empty()) c.session = session_path(bus);
  if (c.session.empty()) return {};
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.login1", c.session.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", "org.freedesktop.login1.Session"), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, bus_timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    // The session may have ended and another begun: look it up again next time.
    g_clear_error(&error);
    c.session.clear();
    return {};
  }
  GVariant* properties = g_variant_get_child_value(reply, 0);
  // A property logind does not give stays empty, distinct from false, so that sample() can choose
  // its default.
  SessionState state{boolean_property(properties, "LockedHint"), boolean_property(properties, "Active")};
  g_variant_unref(properties);
  g_variant_unref(reply);
  return state;
}

bool PresenceSampler::displays_asleep() {
  std::lock_guard lock(mutex_);
  auto& c = *connections_;
  if (c.display == nullptr || !c.has_dpms) return false;
  CARD16 level = DPMSModeOn;
  BOOL enabled = False;
  if (DPMSInfo(c.display, &level, &enabled) == 0) return false;
  // The power level counts only while DPMS is enabled; standby, suspend and off are all taken as
  // asleep.
  return enabled != False && level != DPMSModeOn;
}

// Unknown values become idle 0, unlocked and on the console, so a machine without logind or the
// screen saver extension does not look deserted.
PresenceSample PresenceSampler::sample() {
  PresenceSample out;
  out.idle_seconds = idle_seconds().value_or(0.0);
  auto state = session();
  out.screen_locked = state.locked.value_or(false);
  out.on_console = state.active.value_or(true);
  // Skipped when locked or off the console, since is_present is false by then whatever the
  // displays do. Do not read displays_asleep by itself in such a sample.
  if (!out.screen_locked && out.on_console) out.displays_asleep = displays_asleep();
  return out;
}

// Idle time plays no part here; a caller that cares how long the input has rested must check
// idle_seconds itself.
bool is_present(const PresenceSample& sample) {
  return !sample.screen_locked && sample.on_console && !sample.displays_asleep;
}

}  // namespace quorbit::platform::linux_platform
