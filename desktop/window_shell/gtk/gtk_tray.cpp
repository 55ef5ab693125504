// The tray on GTK through Ayatana AppIndicator. See gtk_tray.h.
#include "desktop/window_shell/gtk/gtk_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/files/files.h"

namespace quorbit::desktop::window_shell {

namespace fs = std::filesystem;

struct GtkTray::Native {
  AppHandle app;
  TraySpec spec;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;       // the menu shown now; owned by the indicator once set
  fs::path folder;                 // the private icon folder
  fs::path icon;                   // the PNG shown now
  unsigned generation = 0;         // numbers the icon files
  GDBusConnection* bus = nullptr;  // the session bus, connected before the indicator; a reference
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

GtkWidget* build_menu(const Menu& items, GtkTray::Native* native) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : items) {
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
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show(menu);
  return menu;
}

}  // namespace

GtkTray::GtkTray(const AppHandle& app, TraySpec spec)
    : id_(spec.id),
      native_(std::make_unique<Native>(Native{app, std::move(spec), nullptr, nullptr, {}, {}, 0, nullptr})) {}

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
  n.indicator =
      app_indicator_new_with_path(tray->id_.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, n.folder.c_str());
  if (auto set = tray->set_icon(n.spec.icon, n.spec.icon_is_template); !set) return std::unexpected(set.error());
  app_indicator_set_title(n.indicator, n.spec.tooltip.c_str());
  g_signal_connect(n.indicator, APP_INDICATOR_SIGNAL_SCROLL_EVENT, G_CALLBACK(on_scroll), &n);
  if (auto set = tray->set_menu(n.spec.menu); !set) return std::unexpected(set.error());
  app_indicator_set_status(n.indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

GtkTray::~GtkTray() {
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
  native_->menu = build_menu(menu_, native_.get());
  GtkWidget* carrier = append_click_carrier(native_->menu, native_.get());
  app_indicator_set_menu(native_->indicator, GTK_MENU(native_->menu));
  app_indicator_set_secondary_activate_target(native_->indicator, carrier);
  return {};
}

std::expected<void, ShellError> GtkTray::set_icon(const TrayImage& image, bool is_template) {
  auto& n = *native_;
  auto name = fmt::format("quorbit-{}-{}{}", id_, ++n.generation, is_template ? "-symbolic" : "");
  auto path = n.folder / (name + ".png");
  if (auto written = write_png(image, path); !written) return written;
  app_indicator_set_icon_full(n.indicator, name.c_str(), "Quorbit");
  std::error_code ec;
  if (!n.icon.empty()) fs::remove(n.icon, ec);
  n.icon = path;
  return {};
}

void GtkTray::set_title(std::string_view title) {
  app_indicator_set_label(native_->indicator, std::string(title).c_str(), "");
}

void GtkTray::set_tooltip(std::string_view tooltip) {
  app_indicator_set_title(native_->indicator, std::string(tooltip).c_str());
}

std::expected<void, ShellError> GtkTray::set_item_icons(const std::vector<std::optional<std::string>>& icons) {
  if (!native_->menu) return {};
  GList* children = gtk_container_get_children(GTK_CONTAINER(native_->menu));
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
  return {};
}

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
