// The share menu of a picture, a file or a text, opened next to a point of one of our
// web-view windows. X11 has no system share menu; the nearest real one is a GTK menu
// that lists the applications installed for the item's content type (GIO's "Open With"
// list) and "Email…" (xdg-email). A choice launches the application with a copy of the
// item placed in the private drag folder (export_files::new_drag_folder, 0700, cleared
// like drag copies), never in the shared /tmp; a web address is handed over as itself.
//
//   | item  | content type offered                                            |
//   |-------|-----------------------------------------------------------------|
//   | image | image/png (the bytes as "<name>.png")                           |
//   | file  | the file's own type (guessed by GIO from its name and bytes)     |
//   | text  | x-scheme-handler/http(s) for a web address, else text/plain     |
//   |       | (written as "Shared text.txt")                                  |
//
// A text is a web address when it begins with "http://" (7 bytes or more) or "https://"
// (8 or more), compared case-sensitively, and GLib accepts it as a URI.
//
// The anchor is a point in the window's content, from its top-left corner; without one,
// a 28 × 28 rectangle near the top-right corner. Either is clamped into the window, and
// the menu opens below it.
//
// Threading: show_share_picker and release_share_picker run on the main thread only; the
// held menu lives in a slot local to that thread. The pure helpers run anywhere.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::export_files {

struct ShareImage {
  std::string png;
};
struct ShareFile {
  std::filesystem::path path;
};
struct ShareText {
  std::string text;
};
using ShareItem = std::variant<ShareImage, ShareFile, ShareText>;

struct Anchor {
  double x = 0;
  double y = 0;
};
struct AnchorRect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const AnchorRect&, const AnchorRect&) = default;
};

bool is_web_address(std::string_view text);
std::string offered_type(const ShareItem& item);
// The rectangle the menu opens below, in a content of width × height.
AnchorRect anchor_rect(double width, double height, std::optional<Anchor> anchor);

// One entry of the menu: an application (its desktop-file id) or the e-mail composer.
struct ShareChoice {
  std::string label;   // "Image Viewer", "Email…"
  std::string app_id;  // the desktop-file id; empty for "Email…"
};
// The menu's entries for an item: the applications for its type, then "Email…".
std::vector<ShareChoice> share_choices(const ShareItem& item);
// Launches a choice with the item (a copy in a new drag folder; a web address as itself).
std::expected<void, std::string> launch_choice(const ShareChoice& choice, const ShareItem& item);

// Opens the menu in the window `label`. Main thread only.
std::expected<void, std::string> show_share_picker(const window_shell::AppHandle& app, const std::string& label,
                                                   ShareItem item, std::optional<Anchor> anchor);
// Releases the menu held from the last showing, if any. Main thread only.
void release_share_picker();

// What the held menu shows, for tests: its entries and the rectangle it opened below.
// Main thread only.
struct HeldShareMenu {
  std::vector<std::string> labels;
  AnchorRect rect;
  void* menu = nullptr;  // the GtkMenu
};
std::optional<HeldShareMenu> held_share_menu();

}  // namespace quorbit::desktop::export_files
