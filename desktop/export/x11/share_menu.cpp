// The share menu (see export/share_menu.h).
#include "desktop/export/share_menu.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/process/process.h"
#include "core/tasks/tasks.h"
#include "desktop/files/export_files.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::desktop::export_files {
namespace {

// The label is for display; launch_choice recognises the e-mail entry by its empty app_id, not by
// this text.
constexpr std::string_view kEmail = "Email…";

// The held menu: the last one shown, kept alive while it is open.
struct Held {
  // A reference of our own, taken in show_share_picker and dropped in release_share_picker. Null
  // means no menu is held.
  GtkWidget* menu = nullptr;
  HeldShareMenu facts;
};
// One slot per thread: on a thread other than the main one, held_share_menu and
// release_share_picker would find an empty slot, not the open menu.
thread_local Held held;

// What one menu entry needs when it is activated. The entry's signal handler owns it, and
// free_choice deletes it.
struct Choice {
  ShareChoice choice;
  ShareItem item;
};

// No data is passed to the guess, so the answer rests on the file's name. Both strings belong to
// the caller and g_free accepts null; a type without a MIME name becomes the general binary type.
std::string guessed_type(const fs::path& path) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string out = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return out;
}

// The item as a file to hand over: a copy in a new private drag folder.
std::expected<fs::path, std::string> placed_copy(const ShareItem& item) {
  // A new folder for each launch, so copies from different launches do not compete for a name.
  auto folder = new_drag_folder();
  if (!folder) return std::unexpected(folder.error().message);
  Result<fs::path> written = std::unexpected(ExportError{ExportErrorKind::invalid, "Nothing to share."});
  if (const auto* image = std::get_if<ShareImage>(&item)) {
    written = save_unique_with_extension(*folder, "Shared image", "png", image->png);
  } else if (const auto* text = std::get_if<ShareText>(&item)) {
    written = save_unique_with_extension(*folder, "Shared text", "txt", text->text);
  } else {
    // The image and the text are ruled out above, so this get cannot throw. One item goes in, and
    // its copy is the first path that comes out.
    const auto& file = std::get<ShareFile>(item).path;
    auto placed = place_drag_copies(*folder, {DragItem{file, file.filename().string()}});
    if (placed)
      written = placed->front();
    else
      written = std::unexpected(placed.error());
  }
  if (!written) return std::unexpected(written.error().message);
  return *written;
}

// A variable that is set but empty counts as unset, so the program name is not empty.
std::string emailer() {
  const char* program = std::getenv("QUORBIT_EMAILER");  // tests record the call
  return program && *program ? program : "xdg-email";
}

// In a child about to run one of the user's programs: the user's file-creation mask, not
// the private one we run with.
void user_program_setup(gpointer) { core::files::restore_user_file_mask(); }

// Starts one of the user's programs with exactly these arguments, never through a shell.
std::expected<void, std::string> spawn(std::vector<std::string> arguments) {
  // The list must not be empty: its first element is the program and the rest are its arguments.
  // They stay separate, so spaces or quotes in a shared address need no escaping.
  core::process::Command command;
  command.program = arguments.front();
  command.args.assign(arguments.begin() + 1, arguments.end());
  command.stdin_mode = core::process::Stdio::inherit;
  auto launched = core::process::launch(command);
  if (launched) return {};
  return std::unexpected(fmt::format("Could not start {}: {}", command.program, launched.error().message));
}

// Runs on the main loop when an entry is activated. There is no caller left to return an error to,
// so a failed launch is written to stderr.
void on_choice(GtkMenuItem*, gpointer data) {
  // The copy and the launch wait for files and programs: off the main loop.
  auto* choice = static_cast<Choice*>(data);
  // The task takes its own copy of the Choice, because the entry, and with it the original, can be
  // destroyed while the task is still waiting or running.
  core::blocking_pool().post([choice = *choice] {
    if (auto launched = launch_choice(choice.choice, choice.item); !launched)
      std::fprintf(stderr, "Could not share with %s: %s\n", choice.choice.label.c_str(), launched.error().c_str());
  });
}

// GLib calls this when the handler's closure is released, for example with its destroyed entry,
// whether or not the entry was ever activated.
void free_choice(gpointer data, GClosure*) { delete static_cast<Choice*>(data); }

}  // namespace

bool is_web_address(std::string_view text) {
  bool scheme = (text.starts_with("http://") && text.size() >= 7) || (text.starts_with("https://") && text.size() >= 8);
  // GLib needs a null-terminated string, which a string_view does not promise, hence the copy.
  return scheme && g_uri_is_valid(std::string(text).c_str(), G_URI_FLAGS_NONE, nullptr);
}

std::string offered_type(const ShareItem& item) {
  if (std::holds_alternative<ShareImage>(item)) return "image/png";
  if (const auto* file = std::get_if<ShareFile>(&item)) return guessed_type(file->path);
  const auto& text = std::get<ShareText>(item).text;
  if (!is_web_address(text)) return "text/plain";
  return text.starts_with("https://") ? "x-scheme-handler/https" : "x-scheme-handler/http";
}

// Only the corner is clamped, not the far edges. In a 640 × 480 content the anchor (-20, 5000)
// gives (0, 480) with size 1 × 1; without an anchor the corner is (550, 40), and in a content 60
// wide it is (0, 40).
AnchorRect anchor_rect(double width, double height, std::optional<Anchor> anchor) {
  AnchorRect r = anchor ? AnchorRect{anchor->x, anchor->y, 1, 1} : AnchorRect{std::max(width - 90, 0.0), 40, 28, 28};
  // The inner max keeps the upper bound from falling below 0, as std::clamp requires a range that
  // is not reversed.
  r.x = std::clamp(r.x, 0.0, std::max(width, 0.0));
  r.y = std::clamp(r.y, 0.0, std::max(height, 0.0));
  return r;
}

// Both lists go through the same filter, and the first appearance of an id wins. GIO's own
// applications for the type thus keep their order at the top, and the second pass only appends
// those it did not give.
std::vector<ShareChoice> share_choices(const ShareItem& item) {
  std::vector<ShareChoice> out;
  std::string type = offered_type(item);
  auto add = [&](GAppInfo* info) {
    const char* id = g_app_info_get_id(info);
    // An application without an id could not be found again by launch_choice, which looks it up by
    // that id.
    if (!id || !g_app_info_should_show(info)) return;
    if (std::ranges::any_of(out, [&](const ShareChoice& c) { return c.app_id == id; })) return;
    out.push_back({g_app_info_get_display_name(info), id});
  };
  GList* apps = g_app_info_get_all_for_type(type.c_str());
  for (GList* l = apps; l; l = l->next) add(G_APP_INFO(l->data));
  g_list_free_full(apps, g_object_unref);
  // Without the desktop database's index (mimeinfo.cache, written by
  // update-desktop-database) GIO finds no application for a type: read the
  // applications' own MimeType lists as well.
  GList* all = g_app_info_get_all();
  for (GList* l = all; l; l = l->next) {
    // The list of types is null-terminated, and null itself when the application declares none.
    // The types are compared as exact text.
    const char* const* types = g_app_info_get_supported_types(G_APP_INFO(l->data));
    for (; types && *types; ++types)
      if (type == *types) add(G_APP_INFO(l->data));
  }
  g_list_free_full(all, g_object_unref);
  out.push_back({std::string(kEmail), ""});
  return out;
}

// Copies and launches, so it may block; on_choice calls it from the blocking pool. A web address
// goes out without a copy, to an application as its URI and to the e-mail program as the body.
std::expected<void, std::string> launch_choice(const ShareChoice& choice, const ShareItem& item) {
  const auto* text = std::get_if<ShareText>(&item);
  bool address = text && is_web_address(text->text);
  if (choice.app_id.empty()) {
    if (address) return spawn({emailer(), "--body", text->text});
    auto copy = placed_copy(item);
    if (!copy) return std::unexpected(copy.error());
    return spawn({emailer(), "--attach", copy->string()});
  }
  std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(g_desktop_app_info_new(choice.app_id.c_str()),
                                                                   g_object_unref);
  // The application can be removed between the building of the menu and the choice.
  if (!info) return std::unexpected(std::string("That application is no longer installed."));
  GError* error = nullptr;
  bool launched = false;
  // Frees the list but not the address in it, which stays with the caller: the text's own buffer
  // in one case, the string from g_filename_to_uri in the other.
  auto launch = [&](const char* uri) {
    GList* uris = g_list_append(nullptr, const_cast<char*>(uri));
    // The setup function runs in the child before the program starts, so the mask changes there
    // and not in this process.
    launched = g_desktop_app_info_launch_uris_as_manager(info.get(), uris, nullptr, G_SPAWN_SEARCH_PATH,
                                                         user_program_setup, nullptr, nullptr, nullptr, &error);
    g_list_free(uris);
  };
  if (address) {
    launch(text->text.c_str());
  } else {
    auto copy = placed_copy(item);
    if (!copy) return std::unexpected(copy.error());
    gchar* uri = g_filename_to_uri(copy->c_str(), nullptr, nullptr);
    if (!uri) return std::unexpected(std::string("The file's address could not be made."));
    launch(uri);
    g_free(uri);
  }
  if (!launched) {
    // The message is copied before the error that holds it is cleared.
    std::string message = error ? error->message : "the application could not start";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  return {};
}

// Every check comes before a widget is made, so a refusal leaves nothing to clean up and the menu
// from an earlier showing stays held.
std::expected<void, std::string> show_share_picker(const window_shell::AppHandle& app, const std::string& label,
                                                   ShareItem item, std::optional<Anchor> anchor) {
  if (!app.is_main_thread()) return std::unexpected(std::string("The share menu requires the main thread."));
  if (const auto* image = std::get_if<ShareImage>(&item); image && !is_complete_png(image->png))
    return std::unexpected(std::string("The image could not be shared."));
  auto* gtk = app.backend().gtk();
  if (!gtk) return std::unexpected(std::string("The share menu needs a display."));
  GtkWindow* window = gtk->native_window(label);
  if (!window) return std::unexpected(std::string("The window has closed."));
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
  // A widget has no GdkWindow until it is realized, so a view that exists may still have nothing
  // to open the menu on.
  GdkWindow* surface = view ? gtk_widget_get_window(view) : nullptr;
  if (!view || !surface) return std::unexpected(std::string("The window's view is unavailable."));

  AnchorRect r = anchor_rect(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view), anchor);
  GtkWidget* menu = gtk_menu_new();
  // The facts are gathered while the menu is built and stored at the end; the labels follow the
  // order of the entries, so an index into one fits the other.
  HeldShareMenu facts{{}, r, menu};
  for (auto& choice : share_choices(item)) {
    GtkWidget* entry = gtk_menu_item_new_with_label(choice.label.c_str());
    facts.labels.push_back(choice.label);
    // Each entry gets a Choice with its own copy of the item, so no entry depends on another or on
    // this call's arguments.
    g_signal_connect_data(entry, "activate", G_CALLBACK(on_choice), new Choice{std::move(choice), item}, free_choice,
                          GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), view, nullptr);
  // A view without a window of its own draws into its parent's: offset by its allocation.
  GtkAllocation at{0, 0, 0, 0};
  if (!gtk_widget_get_has_window(view)) gtk_widget_get_allocation(view, &at);
  GdkRectangle rect{at.x + static_cast<int>(r.x), at.y + static_cast<int>(r.y), static_cast<int>(r.width),
                    static_cast<int>(r.height)};
  // The menu's top-left corner meets the rectangle's bottom-left one. For the rectangle (550, 40,
  // 28, 28), that is (550, 68) in the view, unless GTK has to move the menu to fit the screen.
  gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &rect, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  // The earlier menu has to go before the slot is filled: assigning over it would lose the pointer
  // and the reference, and calling this afterwards would destroy the new menu.
  release_share_picker();
  held.menu = GTK_WIDGET(g_object_ref_sink(menu));
  held.facts = std::move(facts);
  return {};
}

// Does nothing when the slot is empty, so it may be called repeatedly. Our reference keeps the
// object valid through the destroy, so it is dropped after it, and the slot is reset last.
void release_share_picker() {
  if (!held.menu) return;
  gtk_widget_destroy(held.menu);
  g_object_unref(held.menu);
  held = Held{};
}

// The labels and the rectangle are copies, but the menu pointer inside carries no reference: it
// must not be used after the next showing or release.
std::optional<HeldShareMenu> held_share_menu() {
  if (!held.menu) return std::nullopt;
  return held.facts;
}

}  // namespace quorbit::desktop::export_files
