// The shortcut recorder on X11. See shortcut_recorder.h.
#include "desktop/platform/linux/shortcuts/shortcut_recorder.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>
#include <set>
#include <vector>

#include "core/settings/state.h"
#include "core/shortcuts/accelerator.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform::shortcut_recorder {

namespace keys = core::shortcuts;
using core::settings::HotKeyBinding;
Outcome RecordingKeys::event(std::optional<std::uint32_t> key_code, std::uint32_t mask, bool modifier_change) {
  if (finished) return Nothing{};
  const std::uint32_t own = key_code ? keys::modifier_of_key(*key_code) : 0;
  if (own != 0 && modifier_change) {
    if (mask & own) {
      if (!pending) pending = true, pending_key = *key_code;
      pending_modifiers |= mask;
      return Nothing{};
    }
    if (!pending) return Nothing{};
    finished = true;
    const auto* key = keys::find_key(pending_key);
    return HotKeyBinding::make(pending_key, pending_modifiers & ~keys::modifier_of_key(pending_key),
                               key ? key->key_label : "");
  }
  if (key_code == core::settings::kEscapeKey) {
    finished = true;
    return Cancelled{};
  }
  const auto* key = key_code ? keys::find_key(*key_code) : nullptr;
  if (key == nullptr) return Failed{std::string(kUnidentified)};
  finished = true;
  return HotKeyBinding::make(key->key_code, mask, key->key_label);
}

namespace {

// One recording: the window signal handlers and the keys seen down. Main thread only.
struct Recording {
  desktop::window_shell::AppHandle app;
  RecordingKeys keys;
  std::set<guint16> down;                               // hardware key codes pressed and not released
  std::vector<std::pair<GtkWidget*, gulong>> handlers;  // connected key handlers
};
std::unique_ptr<Recording> current;  // the monitor slot; main thread only

// The stored key code of an X key code: its unshifted keysym (or the shifted one, for
// keypad keys) through the key table; Escape is 53.
std::optional<std::uint32_t> stored_key(guint16 hardware) {
  Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  for (int level = 0; level < 2; ++level) {
    KeySym sym = XkbKeycodeToKeysym(x, KeyCode(hardware), 0, level);
    if (sym == XK_Escape) return core::settings::kEscapeKey;
    if (const auto* key = keys::find_key_by_keysym(std::uint32_t(sym))) return key->key_code;
  }
  return std::nullopt;
}

gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if (!current) return FALSE;
  auto settings = current->app.try_state<core::settings::SettingsState>();
  if (!settings || !settings->shortcut_recording.load(std::memory_order_acquire)) return FALSE;
  if (!gtk_window_is_active(GTK_WINDOW(widget))) return FALSE;
  const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "quorbit-recorder-label"));
  const bool press = event->type == GDK_KEY_PRESS;
  const guint16 hardware = event->hardware_keycode;
  if (press && !current->down.insert(hardware).second) return TRUE;  // auto-repeat
  if (!press) current->down.erase(hardware);

  auto key_code = stored_key(hardware);
  const std::uint32_t own = key_code ? keys::modifier_of_key(*key_code) : 0;
  if (!press && own == 0) return TRUE;  // a release of an ordinary key says nothing
  // GDK's state is the one before this event: apply a modifier key's own change.
  std::uint32_t mask = keys::modifiers_from_x(event->state);
  if (own != 0) mask = press ? (mask | own) : (mask & ~own);
  auto outcome = current->keys.event(key_code, mask, own != 0);
  desktop::window_shell::AppHandle app = current->app;
  if (const auto* binding = std::get_if<HotKeyBinding>(&outcome)) {
    app.emit_to(label, "shortcut-recorded", binding->to_page());
  } else if (std::holds_alternative<Cancelled>(outcome)) {
    app.emit_to(label, "shortcut-recorded", nullptr);
  } else if (const auto* failed = std::get_if<Failed>(&outcome)) {
    app.emit_to(label, "shortcut-recording-error", failed->message);
  }
  return TRUE;
}

void stop() {
  if (!current) return;
  for (auto [widget, id] : current->handlers) {
    g_signal_handler_disconnect(widget, id);
    g_object_unref(widget);
  }
  current.reset();
}

}  // namespace

Result<> record(const desktop::window_shell::AppHandle& app, bool active) {
  stop();
  if (!active) return {};
  auto* gtk = app.backend().gtk();
  if (gtk == nullptr) return std::unexpected(PlatformError::native("Could not start the native shortcut recorder."));
  current = std::make_unique<Recording>(Recording{app, {}, {}, {}});
  for (const char* label : {"settings", "onboarding"}) {
    GtkWindow* window = gtk->native_window(label);
    if (window == nullptr) continue;
    g_object_set_data(G_OBJECT(window), "quorbit-recorder-label", const_cast<char*>(label));
    for (const char* signal : {"key-press-event", "key-release-event"}) {
      g_object_ref(window);  // one reference per handler, dropped when it is disconnected
      current->handlers.emplace_back(GTK_WIDGET(window), g_signal_connect(window, signal, G_CALLBACK(on_key), nullptr));
    }
  }
  return {};
}

}  // namespace quorbit::platform::shortcut_recorder
