// The tray on GTK through Ayatana AppIndicator. See gtk_tray.h.
#include "desktop/window_shell/gtk/gtk_tray.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/files/files.h"

namespace quorbit::desktop::window_shell {

namespace fs = std::filesystem;

struct GtkTray::Native {
  AppHandle app;
  TraySpec spec;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;             // the menu shown now; owned by the indicator once set
  fs::path folder{};                     // the private icon folder
  fs::path icon{};                       // the PNG shown now
  unsigned generation = 0;               // numbers the icon files
  GDBusConnection* bus = nullptr;        // the session bus, connected before the indicator; a reference
  TrayImage image{};                     // the image set last, as given
  bool is_template = false;              // whether it is a glyph to ink for the panel
  std::optional<GdkRGBA> panel{};        // the colour an XEmbed tray shows around the icon, once read
  bool embedded = false;                 // the icon is an XEmbed icon in a tray
  GtkStatusIcon* status_icon = nullptr;  // the XEmbed icon while the indicator falls back to one
  const Menu* items = nullptr;           // the tray's menu as set last (GtkTray::menu_)
  bool pending = false;                  // set while open: its items are brought in when it closes
  std::optional<std::vector<std::optional<std::string>>> pending_icons{};  // likewise the icons
};

namespace {

constexpr const char* id_key = "quorbit-menu-id";

ShellError error(std::string text) { return ShellError{std::move(text)}; }

// A folder only this user can enter, for the icon files.
std::expected<fs::path, ShellError> private_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path base =
      runtime && *runtime && fs::path(runtime).is_absolute() ? fs::path(runtime) : fs::temp_directory_path();
  std::string pattern = (base / "quorbit-tray-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(error(fmt::format("Could not make the tray icon folder in {}.", base.string())));
  return fs::path(pattern);  // mkdtemp makes it 0700
}

// Writes the image as a PNG beside `path`, then renames it into place, so a panel never
// reads half a file.
std::expected<void, ShellError> write_png(const TrayImage& image, const fs::path& path) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return std::unexpected(error("The tray icon image is not a whole RGBA image."));
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height),
                                                int(image.width * 4));
  g_bytes_unref(bytes);
  gchar* encoded = nullptr;
  gsize size = 0;
  GError* failure = nullptr;
  bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &encoded, &size, "png", &failure, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = failure ? failure->message : "unknown error";
    g_clear_error(&failure);
    return std::unexpected(error(fmt::format("Could not write the tray icon: {}", text)));
  }
  // Private like every file of ours; the panel that reads it runs as the same user.
  auto written = core::files::atomic_replace(path, std::string_view(encoded, size));
  g_free(encoded);
  if (!written)
    return std::unexpected(error(fmt::format("Could not write the tray icon: {}", written.error().message)));
  return {};
}

// WCAG 2 relative luminance and contrast ratio of sRGB colours.
double luminance(const GdkRGBA& c) {
  auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}
double contrast(const GdkRGBA& a, const GdkRGBA& b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour of text in the GTK theme, as a label has it.
GdkRGBA theme_text_colour() {
  GtkWidget* label = gtk_label_new("");
  g_object_ref_sink(label);
  GdkRGBA colour{0, 0, 0, 1};
  gtk_style_context_get_color(gtk_widget_get_style_context(label), GTK_STATE_FLAG_NORMAL, &colour);
  g_object_unref(label);
  return colour;
}

// The ink of a template glyph: on a panel whose colour is known, white or near-black,
// whichever stands out more; otherwise the theme's text colour.
GdkRGBA ink_for(const std::optional<GdkRGBA>& panel) {
  if (!panel) return theme_text_colour();
  constexpr GdkRGBA light{1, 1, 1, 1}, dark{0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0, 1};
  return contrast(light, *panel) >= contrast(dark, *panel) ? light : dark;
}

// A template image drawn in an ink: its neutral pixels (black through grey, any alpha)
// take the ink, coloured ones (a badge's dot) keep their colour.
TrayImage inked(const TrayImage& image, const GdkRGBA& ink) {
  TrayImage out = image;
  const std::uint8_t rgb[3] = {std::uint8_t(std::lround(ink.red * 255)), std::uint8_t(std::lround(ink.green * 255)),
                               std::uint8_t(std::lround(ink.blue * 255))};
  for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
    auto* p = reinterpret_cast<std::uint8_t*>(out.rgba.data() + i);
    if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 8) continue;
    std::copy(rgb, rgb + 3, p);
  }
  return out;
}

// Where no StatusNotifierItem host watches, the indicator shows an XEmbed icon (a
// GtkPlug) in the tray; trays rarely say their colours (_NET_SYSTEM_TRAY_COLORS), so
// once the icon has drawn in the tray the panel's colour is read off the screen at the
// icon's corners, which the glyph leaves clear, and a template glyph is inked anew for it.
GtkTray::Native* xembed_tray = nullptr;  // main thread; the tray whose icon the plug shows

std::optional<GdkRGBA> colour_around(GtkWidget* plug) {
  GdkWindow* window = gtk_widget_get_window(plug);
  if (!window) return std::nullopt;
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  const int w = gdk_window_get_width(window), h = gdk_window_get_height(window);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h);
  if (!shot) return std::nullopt;
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  std::vector<std::array<guchar, 3>> corners;
  for (auto [cx, cy] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
    const guchar* p = pixels + cy * stride + cx * channels;
    corners.push_back({p[0], p[1], p[2]});
  }
  g_object_unref(shot);
  // The colour most corners agree on: a neighbour's icon may touch one of them.
  std::ranges::sort(corners);
  const auto& c = corners[1] == corners[2] ? corners[1] : corners[0];
  return GdkRGBA{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1};
}

// Writes the image set last, inked for the panel when it is a template, as a new icon
// file and shows it.
std::expected<void, ShellError> show_icon(GtkTray::Native& n) {
  auto name = fmt::format("quorbit-{}-{}{}", n.spec.id, ++n.generation, n.is_template ? "-symbolic" : "");
  auto path = n.folder / (name + ".png");
  if (auto written = write_png(n.is_template ? inked(n.image, ink_for(n.panel)) : n.image, path); !written)
    return written;
  // The XEmbed icon loads a file named by its path at once; by its name it is looked up
  // in an icon theme that sees a new file only after a rescan, seconds later.
  app_indicator_set_icon_full(n.indicator, n.embedded ? path.c_str() : name.c_str(), "Quorbit");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (n.status_icon) gtk_status_icon_set_from_file(n.status_icon, path.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::error_code ec;
  if (!n.icon.empty()) fs::remove(n.icon, ec);
  n.icon = path;
  return {};
}

gboolean read_panel(gpointer plug) {
  if (GtkTray::Native* native = xembed_tray; native && native->is_template) {
    if (auto panel = colour_around(GTK_WIDGET(plug))) {
      const bool changed = !native->panel || !gdk_rgba_equal(&*native->panel, &*panel);
      native->panel = panel;
      if (changed) (void)show_icon(*native);
    }
  }
  return G_SOURCE_REMOVE;
}

constexpr const char* kPanelUnread = "quorbit-panel-unread";

// A tray that has just started paints its panel a little after it embeds its icons, and
// a compositor shows that a frame later still: the panel is read after the icon's first
// drawing there, and again half a second and two seconds later.
gboolean after_plug_draw(GtkWidget* plug, cairo_t*, gpointer) {
  if (!g_object_steal_data(G_OBJECT(plug), kPanelUnread)) return FALSE;
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, read_panel, g_object_ref(plug), g_object_unref);
  for (guint later : {500u, 2000u})
    g_timeout_add_full(G_PRIORITY_DEFAULT, later, read_panel, g_object_ref(plug), g_object_unref);
  return FALSE;
}

// Each time the icon is embedded (again, as when the tray restarts) its next drawing
// there reads the panel.
gboolean on_plug_embedded(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1 || !xembed_tray) return TRUE;
  GObject* plug = G_OBJECT(g_value_get_object(&values[0]));
  if (!g_object_get_data(plug, "quorbit-panel-watch")) {
    g_object_set_data(plug, "quorbit-panel-watch", plug);
    g_signal_connect(plug, "draw", G_CALLBACK(after_plug_draw), nullptr);
  }
  g_object_set_data(plug, kPanelUnread, plug);
  xembed_tray->embedded = true;
  return TRUE;  // stay installed
}

void pass_icon_event(GtkTray::Native* native, TrayIconEvent event) {
  if (native->spec.on_icon) native->spec.on_icon(native->app, event);
}

// A middle click on the icon: AppIndicator passes it on only as the activation of a menu
// item of its choice (SecondaryActivate), which must be visible and sit in the menu.
void on_secondary_activate(GtkMenuItem*, gpointer data) {
  auto* native = static_cast<GtkTray::Native*>(data);
  pass_icon_event(
      native, {TrayIconEvent::Kind::click, TrayIconEvent::Button::middle, TrayIconEvent::State::up, native->spec.id});
}

void on_scroll(AppIndicator*, gint, guint, gpointer data) {
  auto* native = static_cast<GtkTray::Native*>(data);
  pass_icon_event(
      native, {TrayIconEvent::Kind::scroll, TrayIconEvent::Button::left, TrayIconEvent::State::up, native->spec.id});
}

// The item that carries middle clicks: shown, inside the submenu of a hidden item at the
// menu's end, so the library accepts it and panels never show it.
GtkWidget* append_click_carrier(GtkWidget* menu, GtkTray::Native* native) {
  GtkWidget* hidden = gtk_menu_item_new();
  GtkWidget* submenu = gtk_menu_new();
  GtkWidget* target = gtk_menu_item_new();
  g_signal_connect(target, "activate", G_CALLBACK(on_secondary_activate), native);
  gtk_widget_show(target);
  gtk_menu_shell_append(GTK_MENU_SHELL(submenu), target);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(hidden), submenu);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), hidden);  // never shown
  return target;
}

void on_activate(GtkMenuItem* item, gpointer data) {
  auto* native = static_cast<GtkTray::Native*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), id_key));
  if (id && native->spec.on_menu) native->spec.on_menu(native->app, id);
}

GtkWidget* build_menu(const Menu& items, GtkTray::Native* native);

GtkWidget* make_item(const MenuItem& entry, GtkTray::Native* native) {
  GtkWidget* item = nullptr;
  if (entry.kind == MenuItem::Kind::separator) {
    item = gtk_separator_menu_item_new();
  } else {
    // Image menu items: the only kind whose theme icon the menu exporter passes on.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    item = gtk_image_menu_item_new_with_label(entry.text.c_str());
    gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(item), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_set_data_full(G_OBJECT(item), id_key, g_strdup(entry.id.c_str()), g_free);
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == MenuItem::Kind::submenu)
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(entry.items, native));
    else
      g_signal_connect(item, "activate", G_CALLBACK(on_activate), native);
  }
  gtk_widget_show(item);
  return item;
}

// GTK places a menu it pops up for a tray icon by the size its window was last
// allocated, and gives a closed menu no new allocation: an item added while it was closed
// ("Close All Cards" once a card appears) left its window at the old height, with an
// empty band at the top and the last items behind its scroll arrow. So before GTK places
// the menu, its window is allocated its natural size for what it holds now (its minimum
// is little more than its arrows): when the menu is shown, which a popup does to a menu
// that was closed, and before the icon's own popup, for the first one: the menu exporter
// hides and shows the menu at launch, so it is still shown when first popped up.
void fit_closed_menu(GtkWidget* menu) {
  GtkWidget* window = gtk_widget_get_toplevel(menu);
  if (!GTK_IS_WINDOW(window) || gtk_widget_get_mapped(window)) return;
  GtkRequisition size{};
  gtk_widget_get_preferred_size(window, nullptr, &size);
  GtkAllocation allocation{0, 0, size.width, size.height};
  gtk_widget_size_allocate(window, &allocation);
}
void fit_shown_menu(GtkWidget* menu, gpointer) { fit_closed_menu(menu); }

GtkWidget* build_menu(const Menu& items, GtkTray::Native* native) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(entry, native));
  gtk_widget_show(menu);
  return menu;
}

// Whether the widget is the entry's item: the same id, and a submenu for a submenu.
bool stands_for(GtkWidget* widget, const MenuItem& entry) {
  if (entry.kind == MenuItem::Kind::separator || GTK_IS_SEPARATOR_MENU_ITEM(widget)) return false;
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), id_key));
  if (id == nullptr || entry.id != id) return false;
  return (gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)) != nullptr) == (entry.kind == MenuItem::Kind::submenu);
}

// Brings the menu's items in line with `items` in place. An item that stays keeps its
// widget, and with it the number the menu exporter gave it: a panel that read the menu a
// moment before still reaches that item with its click, where a menu built anew would
// have numbered every item afresh and the click would name none. The exporter follows
// insertions and removals but not moves, so nothing is moved: kept items are those in
// the same order as before; separators, and items that changed places, are made anew.
// Widgets without an id (the click carrier) stay after the items.
void update_menu(GtkWidget* menu, const Menu& items, GtkTray::Native* native) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  std::vector<GtkWidget*> old;
  for (GList* c = children; c != nullptr; c = c->next) {
    auto* widget = static_cast<GtkWidget*>(c->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(widget) || g_object_get_data(G_OBJECT(widget), id_key)) old.push_back(widget);
  }
  g_list_free(children);
  std::size_t next = 0;  // the first old widget not yet kept or destroyed
  for (std::size_t position = 0; position < items.size(); ++position) {
    const auto& entry = items[position];
    auto kept =
        std::find_if(old.begin() + std::ptrdiff_t(next), old.end(), [&](GtkWidget* w) { return stands_for(w, entry); });
    if (kept == old.end()) {
      gtk_menu_shell_insert(GTK_MENU_SHELL(menu), make_item(entry, native), gint(position));
      continue;
    }
    const auto at = std::size_t(kept - old.begin());
    for (; next < at; ++next) gtk_widget_destroy(old[next]);
    ++next;
    GtkWidget* widget = *kept;
    if (const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(widget)); !text || entry.text != text)
      gtk_menu_item_set_label(GTK_MENU_ITEM(widget), entry.text.c_str());
    gtk_widget_set_sensitive(widget, entry.enabled);
    if (entry.kind == MenuItem::Kind::submenu)
      update_menu(gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)), entry.items, native);
  }
  for (; next < old.size(); ++next) gtk_widget_destroy(old[next]);
}

// An open menu is not changed: GTK gives an open menu's window no new size, so an item
// added to it would be left behind the scroll arrow. What changes while it is open is
// brought in when it closes, for its next opening.
bool menu_open(GtkWidget* menu) { return gtk_widget_get_mapped(gtk_widget_get_toplevel(menu)); }

void give_item_icons(GtkWidget* menu, const std::vector<std::optional<std::string>>& icons);

void on_menu_closed(GtkWidget* menu, gpointer data) {
  auto* native = static_cast<GtkTray::Native*>(data);
  if (std::exchange(native->pending, false)) update_menu(menu, *native->items, native);
  if (auto icons = std::exchange(native->pending_icons, std::nullopt)) give_item_icons(menu, *icons);
}

// ---- the XEmbed icon -------------------------------------------------------------------
//
// Where no panel watches for StatusNotifierItems the indicator falls back to an icon in
// the XEmbed tray. Its own fallback names that icon after the indicator's id once it is
// shown, and GTK makes a shown icon's window anew to rename it: the answer to the first
// window's size request then arrives at the new window, which never asked, and GDK printed
// "gdk_window_thaw_toplevel_updates: assertion … failed" at every launch beside a tray.
// The indicator's class lets a subclass make the fallback icon itself: ours is never
// renamed (it keeps the program's WM_CLASS), shows the icon file set last, and opens the
// menu itself, fitted to its items first.

constexpr const char* native_key = "quorbit-tray-native";

GtkTray::Native* native_of(gpointer indicator) {
  return static_cast<GtkTray::Native*>(g_object_get_data(G_OBJECT(indicator), native_key));
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void pop_up_menu(GtkStatusIcon* icon, guint button, guint32 time, GtkTray::Native* native) {
  if (!native->menu) return;
  fit_closed_menu(native->menu);
  gtk_menu_popup(GTK_MENU(native->menu), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

void on_icon_activate(GtkStatusIcon* icon, gpointer data) {
  pop_up_menu(icon, 1, gtk_get_current_event_time(), static_cast<GtkTray::Native*>(data));
}

void on_icon_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
  pop_up_menu(icon, button, time, static_cast<GtkTray::Native*>(data));
}

gboolean on_icon_scroll(GtkStatusIcon*, GdkEventScroll*, gpointer data) {
  auto* native = static_cast<GtkTray::Native*>(data);
  pass_icon_event(
      native, {TrayIconEvent::Kind::scroll, TrayIconEvent::Button::left, TrayIconEvent::State::up, native->spec.id});
  return TRUE;
}

gboolean on_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  if (event->button != GDK_BUTTON_MIDDLE) return FALSE;
  auto* native = static_cast<GtkTray::Native*>(data);
  pass_icon_event(
      native, {TrayIconEvent::Kind::click, TrayIconEvent::Button::middle, TrayIconEvent::State::up, native->spec.id});
  return TRUE;
}

void on_indicator_status(AppIndicator*, const gchar* status, gpointer data) {
  auto* native = static_cast<GtkTray::Native*>(data);
  if (native->status_icon) gtk_status_icon_set_visible(native->status_icon, g_strcmp0(status, "Passive") != 0);
}

GtkStatusIcon* make_fallback_icon(AppIndicator* indicator) {
  GtkTray::Native* native = native_of(indicator);
  GtkStatusIcon* icon = gtk_status_icon_new();
  if (!native) return icon;  // not one of ours: an icon with nothing to show
  native->status_icon = icon;
  gtk_status_icon_set_title(icon, native->spec.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(icon, native->spec.tooltip.c_str());
  if (!native->icon.empty()) gtk_status_icon_set_from_file(icon, native->icon.c_str());
  g_signal_connect(icon, "activate", G_CALLBACK(on_icon_activate), native);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_icon_popup_menu), native);
  g_signal_connect(icon, "scroll-event", G_CALLBACK(on_icon_scroll), native);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_icon_release), native);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(on_indicator_status), native);
  return icon;
}

void drop_fallback_icon(AppIndicator* indicator, GtkStatusIcon* icon) {
  if (GtkTray::Native* native = native_of(indicator); native && native->status_icon == icon) {
    g_signal_handlers_disconnect_by_func(indicator, reinterpret_cast<gpointer>(on_indicator_status), native);
    native->status_icon = nullptr;
  }
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

void indicator_class_init(gpointer klass, gpointer) {
  auto* indicator = static_cast<AppIndicatorClass*>(klass);
  indicator->fallback = make_fallback_icon;
  indicator->unfallback = drop_fallback_icon;
}

GType indicator_type() {
  static const GType type = [] {
    GTypeQuery query;
    g_type_query(APP_INDICATOR_TYPE, &query);
    return g_type_register_static_simple(APP_INDICATOR_TYPE, "QuorbitTrayIndicator", query.class_size,
                                         indicator_class_init, query.instance_size, nullptr, GTypeFlags(0));
  }();
  return type;
}

}  // namespace

GtkTray::GtkTray(const AppHandle& app, TraySpec spec)
    : id_(spec.id), native_(std::make_unique<Native>(Native{.app = app, .spec = std::move(spec)})) {
  native_->items = &menu_;
}

std::expected<std::shared_ptr<GtkTray>, ShellError> GtkTray::create(const AppHandle& app, TraySpec spec) {
  auto folder = private_folder();
  if (!folder) return std::unexpected(folder.error());
  std::shared_ptr<GtkTray> tray(new GtkTray(app, std::move(spec)));
  auto& n = *tray->native_;
  n.folder = *folder;
  // The indicator asks for the session bus and watches for the panel's watcher at the
  // same time; when the watcher's answer came first it built its proxy on no connection
  // (GLib's critical "g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION (connection)'
  // failed") and never registered, so now and then the program ran with no tray icon.
  // With the bus connected beforehand its own request is answered first. The bus stays
  // connected for the indicator's life.
  n.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // One tray per process ("main"): its XEmbed icon, when the indicator falls back to one,
  // is the only plug of the program. Watched before the indicator is made: without a
  // session bus it falls back at once.
  static const gulong hook = [] {
    g_type_class_ref(GTK_TYPE_PLUG);  // its signals exist once its class does; kept for the process
    return g_signal_add_emission_hook(g_signal_lookup("embedded", GTK_TYPE_PLUG), 0, on_plug_embedded, nullptr,
                                      nullptr);
  }();
  (void)hook;
  xembed_tray = &n;
  n.indicator = APP_INDICATOR(g_object_new(indicator_type(), "id", tray->id_.c_str(), "category", "ApplicationStatus",
                                           "icon-theme-path", n.folder.c_str(), nullptr));
  // Read by the fallback icon, which the indicator makes from the main loop once it
  // finds no StatusNotifierItem host.
  g_object_set_data(G_OBJECT(n.indicator), native_key, &n);
  if (auto set = tray->set_icon(n.spec.icon, n.spec.icon_is_template); !set) return std::unexpected(set.error());
  app_indicator_set_title(n.indicator, n.spec.tooltip.c_str());
  g_signal_connect(n.indicator, APP_INDICATOR_SIGNAL_SCROLL_EVENT, G_CALLBACK(on_scroll), &n);
  if (auto set = tray->set_menu(n.spec.menu); !set) return std::unexpected(set.error());
  app_indicator_set_status(n.indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

GtkTray::~GtkTray() {
  if (xembed_tray == native_.get()) xembed_tray = nullptr;
  if (native_->indicator) {
    g_signal_handlers_disconnect_by_data(native_->indicator, native_.get());
    app_indicator_set_status(native_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(native_->indicator);
  }
  if (native_->bus) g_object_unref(native_->bus);
  std::error_code ec;
  if (!native_->folder.empty()) fs::remove_all(native_->folder, ec);
}

std::expected<void, ShellError> GtkTray::set_menu(Menu menu) {
  menu_ = std::move(menu);
  if (native_->menu) {
    if (menu_open(native_->menu)) {
      native_->pending = true;  // brought in when the menu closes
      return {};
    }
    update_menu(native_->menu, menu_, native_.get());
    return {};
  }
  native_->menu = build_menu(menu_, native_.get());
  g_signal_connect_after(native_->menu, "show", G_CALLBACK(fit_shown_menu), nullptr);
  g_signal_connect(native_->menu, "hide", G_CALLBACK(on_menu_closed), native_.get());
  GtkWidget* carrier = append_click_carrier(native_->menu, native_.get());
  app_indicator_set_menu(native_->indicator, GTK_MENU(native_->menu));
  app_indicator_set_secondary_activate_target(native_->indicator, carrier);
  return {};
}

std::expected<void, ShellError> GtkTray::set_icon(const TrayImage& image, bool is_template) {
  native_->image = image;
  native_->is_template = is_template;
  return show_icon(*native_);
}

void GtkTray::set_title(std::string_view title) {
  app_indicator_set_label(native_->indicator, std::string(title).c_str(), "");
}

void GtkTray::set_tooltip(std::string_view tooltip) {
  app_indicator_set_title(native_->indicator, std::string(tooltip).c_str());
}

std::expected<void, ShellError> GtkTray::set_item_icons(const std::vector<std::optional<std::string>>& icons) {
  if (!native_->menu) return {};
  if (menu_open(native_->menu)) {
    native_->pending_icons = icons;  // for the items the menu gets when it closes
    return {};
  }
  give_item_icons(native_->menu, icons);
  return {};
}

namespace {

void give_item_icons(GtkWidget* menu, const std::vector<std::optional<std::string>>& icons) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  std::size_t i = 0;
  for (GList* c = children; c != nullptr && i < icons.size(); c = c->next, ++i) {
    if (!icons[i]) continue;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!GTK_IS_IMAGE_MENU_ITEM(c->data)) continue;
    auto* item = GTK_IMAGE_MENU_ITEM(c->data);
    if (gtk_image_menu_item_get_image(item) != nullptr) continue;
    gtk_image_menu_item_set_image(item, gtk_image_new_from_icon_name(icons[i]->c_str(), GTK_ICON_SIZE_MENU));
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  g_list_free(children);
}

}  // namespace

fs::path GtkTray::icon_file() const { return native_->icon; }

std::string GtkTray::label() const {
  const char* text = app_indicator_get_label(native_->indicator);
  return text ? text : "";
}

std::string GtkTray::title() const {
  const char* text = app_indicator_get_title(native_->indicator);
  return text ? text : "";
}

// ---- window accelerators ----------------------------------------------------------------

namespace {

struct Accelerator {
  guint key = 0;
  GdkModifierType mods{};
  std::string id;
};

struct AcceleratorHook {
  std::optional<AppHandle> app;
  MenuHandler handler;
  std::vector<Accelerator> accelerators;
  gulong hook = 0;
};

AcceleratorHook& accelerator_hook() {
  static AcceleratorHook hook;
  return hook;
}

// "CmdOrCtrl+Q" and "CmdOrCtrl+," in GTK's accelerator words.
std::optional<Accelerator> parse(const MenuItem& item) {
  std::string text = item.accelerator;
  std::string gtk;
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('+', start + 1);
    if (end == std::string::npos) end = text.size();
    auto part = text.substr(start, end - start);
    start = end + 1;
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control")
      gtk += "<Control>";
    else if (part == "Shift")
      gtk += "<Shift>";
    else if (part == "Alt")
      gtk += "<Alt>";
    else if (part == ",")
      gtk += "comma";
    else
      gtk += part;
  }
  Accelerator a;
  gtk_accelerator_parse(gtk.c_str(), &a.key, &a.mods);
  if (a.key == 0) return std::nullopt;
  a.key = gdk_keyval_to_lower(a.key);
  a.id = item.id;
  return a;
}

// Sees every key press a toplevel window of ours gets, before its web view does.
gboolean on_key_press(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  auto& hook = accelerator_hook();
  if (count < 2 || !GTK_IS_WINDOW(g_value_get_object(&values[0]))) return TRUE;
  auto* event = static_cast<GdkEventKey*>(g_value_get_boxed(&values[1]));
  if (event == nullptr || event->type != GDK_KEY_PRESS) return TRUE;
  auto mods = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
  guint key = gdk_keyval_to_lower(event->keyval);
  for (const auto& a : hook.accelerators) {
    if (a.key != key || a.mods != mods || !hook.app || !hook.handler) continue;
    // After this emission: the handler may open windows or quit.
    auto app = *hook.app;
    auto handler = hook.handler;
    (void)app.loop().post([app, handler, id = a.id] { handler(app, id); });
  }
  return TRUE;  // stay installed
}

}  // namespace

void install_window_accelerators(const AppHandle& app, const Menu& items, MenuHandler handler) {
  auto& hook = accelerator_hook();
  hook.app = app;
  hook.handler = std::move(handler);
  hook.accelerators.clear();
  for (const auto& item : items)
    if (!item.accelerator.empty())
      if (auto a = parse(item)) hook.accelerators.push_back(*a);
  if (hook.hook == 0) {
    guint signal = g_signal_lookup("key-press-event", GTK_TYPE_WIDGET);
    hook.hook = g_signal_add_emission_hook(signal, 0, on_key_press, nullptr, nullptr);
  }
}

}  // namespace quorbit::desktop::window_shell
