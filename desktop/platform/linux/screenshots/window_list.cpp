// The X11 window list and capture sources. See window_list.h.
#include "desktop/platform/linux/screenshots/window_list.h"

#include <X11/Xatom.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "core/ids/ids.h"
#include "desktop/platform/linux/screenshots/x11_capture.h"
#include "library/validate.h"

namespace quorbit::platform::x11 {

namespace {

// Property values arrive as 32-bit numbers while Atom is an unsigned long, so the atom is narrowed
// before comparing. X ids fit in 32 bits, so nothing is lost.
bool has(const std::vector<std::uint32_t>& atoms, Atom a) {
  return std::ranges::find(atoms, static_cast<std::uint32_t>(a)) != atoms.end();
}

// The layer and overlay kind from the window type and state (see the table in the header).
std::pair<int, bool> layer_of(Connection& c, Window w, bool override_redirect) {
  // Tested before any property is read: an override-redirect window gets 1000 whatever type it
  // claims. With that layer neither snapshot nor window_at can take it.
  if (override_redirect) return {1000, false};
  auto types = read_cardinals(c, w, c.atom("_NET_WM_WINDOW_TYPE"));
  auto states = read_cardinals(c, w, c.atom("_NET_WM_STATE"));
  // The order of the tests decides when several match. These short-lived types win over dock,
  // desktop and state, so a tooltip that is also kept above gets 1000, not 3.
  for (const char* name : {"_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                           "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                           "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"})
    if (has(types, c.atom(name))) return {1000, has(types, c.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"))};
  // Types come before states here, so a dock marked as kept above still gets 20 and stays an
  // overlay.
  if (has(types, c.atom("_NET_WM_WINDOW_TYPE_DOCK"))) return {20, true};
  if (has(types, c.atom("_NET_WM_WINDOW_TYPE_DESKTOP"))) return {-1, true};
  // Tested before the utility types and before ABOVE, so a toolbar that is kept below lands on −1
  // and not on 3.
  if (has(states, c.atom("_NET_WM_STATE_BELOW"))) return {-1, false};
  for (const char* name : {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_SPLASH"})
    if (has(types, c.atom(name))) return {3, false};
  if (has(states, c.atom("_NET_WM_STATE_ABOVE"))) return {3, false};
  // Reached by normal windows and dialogs, and also by windows that set no type at all.
  return {0, false};
}

// Top-level windows, bottom to top.
std::vector<Window> stacking(Connection& c) {
  std::vector<Window> list;
  // A window manager that keeps the stacking list is trusted only while it runs.
  if (auto check = read_cardinal(c, c.root(), c.atom("_NET_SUPPORTING_WM_CHECK")); check && *check) {
    // The root's property can outlive a window manager that crashed. The window it names must
    // therefore carry the same property pointing to itself; if that read gives nothing or another
    // id, the list is ignored. An empty list also falls through to the window tree.
    auto clients = read_cardinals(c, c.root(), c.atom("_NET_CLIENT_LIST_STACKING"));
    if (!clients.empty() && read_cardinal(c, *check, c.atom("_NET_SUPPORTING_WM_CHECK")) == check) {
      for (auto w : clients) list.push_back(w);
      return list;
    }
  }
  // XQueryTree also returns the children bottom to top, so both paths give callers the same order.
  // These children may be window manager frames instead of application windows. The array belongs
  // to Xlib: it is copied and then released.
  ErrorTrap trap(c);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(c.display(), c.root(), &root, &parent, &children, &count) && children)
    list.assign(children, children + count);
  if (children) XFree(children);
  return list;
}

}  // namespace

std::vector<ListedWindow> list_windows(Connection& c, double scale) {
  auto guard = c.lock();
  const auto current_desktop = read_cardinal(c, c.root(), c.atom("_NET_CURRENT_DESKTOP")).value_or(0);
  std::vector<ListedWindow> out;
  auto order = stacking(c);
  // Walked backwards because the stack is bottom to top. window_at relies on this order when it
  // returns its first match.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const Window w = *it;
    XWindowAttributes a;
    {
      // A window can close between the listing and this request. Xlib's default handler ends the
      // process on such an error, so the trap catches it and the window is skipped.
      ErrorTrap trap(c);
      if (!XGetWindowAttributes(c.display(), w, &a) || trap.error()) continue;  // closed meanwhile
    }
    // Viewable means that the ancestors are mapped too, so a window inside an unmapped frame is
    // dropped. InputOnly windows have no pixels to capture.
    if (a.map_state != IsViewable || a.c_class == InputOnly) continue;
    if (has(read_cardinals(c, w, c.atom("_NET_WM_STATE")), c.atom("_NET_WM_STATE_HIDDEN"))) continue;
    // A window without the property is kept. 0xFFFFFFFF means all desktops: with desktop 1
    // current, windows on 1 and 0xFFFFFFFF stay and one on 2 goes.
    if (auto desktop = read_cardinal(c, w, c.atom("_NET_WM_DESKTOP"));
        desktop && *desktop != 0xFFFFFFFFu && *desktop != current_desktop)
      continue;
    auto frame = window_frame(c, w);
    if (!frame) continue;
    ListedWindow entry;
    entry.client = w;
    entry.bounds = {frame->x / scale, frame->y / scale, frame->width / scale, frame->height / scale};
    // The attributes describe the client area alone. It is kept apart from the frame because
    // snapshot's minimum size is tested on it.
    entry.content_width = a.width / scale;
    entry.content_height = a.height / scale;
    std::tie(entry.layer, entry.system_overlay) = layer_of(c, w, a.override_redirect);
    auto opacity = read_cardinal(c, w, c.atom("_NET_WM_WINDOW_OPACITY"));
    // A window manager copies the opacity onto its frame, where compositors read it.
    if (!opacity)
      if (auto top = outermost(c, w); top && *top != w)
        opacity = read_cardinal(c, *top, c.atom("_NET_WM_WINDOW_OPACITY"));
    // Dividing by 2^32 − 1 maps 0xFFFFFFFF to exactly 1.0 and 0 to 0.0. An unset property leaves
    // alpha empty, which both callers treat as visible.
    if (opacity) entry.alpha = *opacity / 4294967295.0;
    out.push_back(entry);
  }
  return out;
}

// Blocks the calling thread: two D-Bus calls follow each other, each with its own 300 ms limit,
// besides the time to connect. Every failure along the way gives false.
bool accessibility_enabled() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  constexpr int timeout_ms = 300;
  bool enabled = false;
  // This call acts as a gate. NO_AUTO_START keeps it from launching the service, and without an
  // answer the property is not asked for. The address itself is not used.
  GVariant* address =
      g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
  if (address) {
    g_variant_unref(address);
    // GLib requires the error pointer to be null on entry. It still is here, because this call is
    // made only after the first one succeeded.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
    if (reply) {
      GVariant* value = nullptr;
      // Properties.Get wraps its answer in a variant. Unpacking gives a reference of its own, so
      // the value and the reply are released separately.
      g_variant_get(reply, "(v)", &value);
      // The type is checked first because g_variant_get_boolean must not be called on a value of
      // another type.
      if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) enabled = g_variant_get_boolean(value);
      if (value) g_variant_unref(value);
      g_variant_unref(reply);
    }
  }
  g_clear_error(&error);
  g_object_unref(bus);
  return enabled;
}

namespace {

// Asks the server for the application and title, so callers run their cheaper tests first. An
// unknown process becomes pid −1, which both callers reject.
desktop::records::CaptureSource source_of(Connection& c, const ListedWindow& window) {
  auto app = window_application(c, window.client);
  desktop::records::CaptureSource source;
  source.app = app.name.empty() ? "Unknown app" : app.name;
  source.bundle_id = app.app_id;
  source.window_title = window_title(c, window.client);
  source.bounds = window.bounds;
  source.window_id = static_cast<std::uint32_t>(window.client);
  source.layer = window.layer;
  source.pid = app.pid.value_or(-1);
  return source;
}

// Rectangles that only touch do not overlap: with one ending at x 100 and the other starting
// there, 100 < 100 is false. A rectangle of zero width or height overlaps nothing.
bool overlaps(const core::geometry::Rect& a, const core::geometry::Rect& b) {
  return std::max(a.x, b.x) < std::min(a.x + a.width, b.x + b.width) &&
         std::max(a.y, b.y) < std::min(a.y + a.height, b.y + b.height);
}

}  // namespace

desktop::records::SourceContext snapshot(Connection& c, const core::geometry::Rect& area, double scale,
                                         bool accessibility_trusted, std::int32_t own_pid,
                                         const std::vector<Window>& own) {
  desktop::records::SourceContext context;
  context.accessibility_trusted = accessibility_trusted;
  if (!accessibility_trusted) context.notes.emplace_back(accessibility_off_note);
  // Held across the whole walk so that the list and the details of its windows come from one
  // uninterrupted run of requests. list_windows takes the same lock again, so it has to be
  // re-entrant.
  auto guard = c.lock();
  for (const auto& window : list_windows(c, scale)) {
    // Of the layers that layer_of gives, 0, 3 and 20 pass here. Docks at 20 are then dropped as
    // overlays, which leaves 0 and 3.
    if (window.layer < 0 || window.layer >= 1000) continue;
    if (window.alpha && !(*window.alpha > 0)) continue;
    if (window.content_width < 2 || window.content_height < 2) continue;
    if (!overlaps(window.bounds, area)) continue;
    if (window.system_overlay || std::ranges::find(own, window.client) != own.end()) continue;
    auto source = source_of(c, window);
    if (source.pid < 0) continue;  // neither _NET_WM_PID nor X-Resource knows its process
    if (own_pid != 0 && source.pid == own_pid) continue;
    if (library::sources::is_system_overlay_source(source.app, source.bundle_id)) continue;
    context.sources.push_back(std::move(source));
  }
  return context;
}

std::optional<desktop::records::CaptureSource> window_at(Connection& c, double x, double y, double scale,
                                                         const std::vector<Window>& skip) {
  // The first acceptable window from the front wins. Rejected ones do not block the search: with a
  // dock under the point, the normal window behind it is returned.
  auto guard = c.lock();
  for (const auto& window : list_windows(c, scale)) {
    const core::geometry::Rect& b = window.bounds;
    // Left and top edges belong to the window, right and bottom do not. Of two windows meeting at
    // x 100, only the right one holds that point.
    if (!(x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height)) continue;
    if (window.layer != 0 || window.system_overlay || !(b.width > 0 && b.height > 0)) continue;
    if (window.alpha && !(*window.alpha > 0)) continue;
    if (std::ranges::find(skip, window.client) != skip.end()) continue;
    // `skip` may name the outer frame instead of the client, so both ids are compared.
    auto top = outermost(c, window.client);
    if (top && std::ranges::find(skip, *top) != skip.end()) continue;
    auto source = source_of(c, window);
    // Stricter than snapshot, which lets pid 0 through.
    if (source.pid <= 0 || source.window_id == 0) continue;
    return source;
  }
  return std::nullopt;
}

void fill_icons(Connection& c, std::vector<desktop::records::CaptureSource>& sources) {
  static std::mutex cache_mutex;
  static std::map<std::string, std::optional<std::string>> cache;  // app id -> data URL; under cache_mutex
  std::map<std::int32_t, std::optional<std::string>> by_pid;       // this call only
  // Sources after the eighth are left as they came.
  const std::size_t n = std::min<std::size_t>(sources.size(), 8);
  for (std::size_t i = 0; i < n; ++i) {
    auto& source = sources[i];
    // The first source of a process decides the icon for its later ones in this call, even when
    // that result was no icon.
    if (auto seen = by_pid.find(source.pid); seen != by_pid.end()) {
      source.icon = seen->second;
      continue;
    }
    std::optional<std::string> value;
    if (source.bundle_id) {
      // Two levels: the outer optional tells whether the id was looked up before, the inner one
      // whether an icon was found. A remembered miss is therefore not searched for again.
      std::optional<std::optional<std::string>> cached;
      {
        // The lock covers the map alone, not the slow icon lookups. Two threads may look up the
        // same id at once; the later one overwrites the entry.
        std::lock_guard lock(cache_mutex);
        if (auto hit = cache.find(*source.bundle_id); hit != cache.end()) cached = hit->second;
      }
      if (cached) {
        value = *cached;
      } else {
        auto png = window_icon_png(c, source.window_id, 64);
        if (!png) png = application_icon_png(*source.bundle_id, 64);
        if (png) value = "data:image/png;base64," + core::base64_encode(*png);
        std::lock_guard lock(cache_mutex);
        cache[*source.bundle_id] = value;
      }
    }
    by_pid[source.pid] = value;
    source.icon = value;
  }
}

}  // namespace quorbit::platform::x11
