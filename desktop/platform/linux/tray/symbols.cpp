// Symbol images from the symbolic icon theme. See symbols.h.
#include "desktop/platform/linux/tray/symbols.h"

#include <cairo.h>
#include <glib.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "core/json/json.h"
#include "desktop/platform/symbol_names.h"

namespace quorbit::platform {
namespace linux_platform {
std::string_view symbol_map_text();  // the front end's icon table as JSON (generated)
}

namespace linux_symbols {

namespace fs = std::filesystem;

namespace {

// The canvas side in pixels. draw makes its surfaces this size and find_ink scans exactly this
// many rows and columns, so both depend on it; the centre 48 written out in render is half of it
// and has to change with it.
constexpr int canvas = 96;
constexpr double point_size = 66.24, fit_box = 93.12, ink_side = 90.24;
// On the 0 to 255 alpha scale: a pixel of alpha 40 is ignored as faint edge, one of 41 counts as
// ink.
constexpr int ink_alpha = 41;

// The Mac symbol names the front end and the tray use, and the theme's glyph for each.
constexpr std::pair<std::string_view, std::string_view> symbol_table[] = {
    {"archivebox", "package-x-generic"},
    {"arrow.clockwise", "view-refresh"},
    {"arrow.counterclockwise", "object-rotate-left"},
    {"arrow.down.circle", "software-update-available"},
    {"arrow.down.circle.fill", "software-update-available"},
    {"arrow.down.to.line", "go-bottom"},
    {"arrow.left", "go-previous"},
    {"arrow.right", "go-next"},
    {"arrow.up.arrow.down", "view-sort-descending"},
    {"arrow.up.forward.square", "send-to"},
    {"arrow.up.right", "go-jump"},
    {"arrow.uturn.backward", "edit-undo"},
    {"arrow.uturn.forward", "edit-redo"},
    {"bookmark", "user-bookmarks"},
    {"bookmark.fill", "user-bookmarks"},
    {"books.vertical", "accessories-dictionary"},
    {"camera", "camera-photo"},
    {"camera.fill", "camera-photo"},
    {"checkmark", "object-select"},
    {"checkmark.circle", "emblem-ok"},
    {"checkmark.circle.fill", "emblem-ok"},
    {"checkmark.shield", "security-high"},
    {"chevron.down", "pan-down"},
    {"chevron.left", "pan-start"},
    {"chevron.right", "pan-end"},
    {"circle", "radio"},
    {"circle.fill", "media-record"},
    {"clock", "appointment-soon"},
    {"clock.arrow.circlepath", "document-open-recent"},
    {"command", "preferences-desktop-keyboard-shortcuts"},
    {"computermouse", "input-mouse"},
    {"cpu", "computer"},
    {"crop", "view-fullscreen"},
    {"cursorarrow", "edit-select"},
    {"display", "video-display"},
    {"doc", "text-x-generic"},
    {"doc.on.doc", "edit-copy"},
    {"ellipsis", "view-more-horizontal"},
    {"exclamationmark.circle", "dialog-warning"},
    {"exclamationmark.circle.fill", "dialog-warning"},
    {"eye", "view-reveal"},
    {"eyedropper", "color-select"},
    {"folder", "folder"},
    {"gearshape", "emblem-system"},
    {"gearshape.fill", "emblem-system"},
    {"hand.raised", "list-drag-handle"},
    {"highlighter", "document-edit"},
    {"hourglass", "content-loading"},
    {"info.circle", "dialog-information"},
    {"info.circle.fill", "dialog-information"},
    {"key", "dialog-password"},
    {"keyboard", "input-keyboard"},
    {"ladybug", "dialog-warning"},
    {"lifepreserver", "help-browser"},
    {"line.3.horizontal", "open-menu"},
    {"line.diagonal", "value-decrease"},
    {"link", "insert-link"},
    {"list.clipboard", "edit-paste"},
    {"lock", "changes-prevent"},
    {"lock.fill", "changes-prevent"},
    {"macwindow", "focus-windows"},
    {"magnifyingglass", "system-search"},
    {"mic", "audio-input-microphone"},
    {"mic.fill", "audio-input-microphone"},
    {"mic.slash", "microphone-disabled"},
    {"mic.slash.fill", "microphone-disabled"},
    {"minus", "value-decrease"},
    {"minus.circle", "list-remove"},
    {"minus.circle.fill", "list-remove"},
    {"moon.zzz", "weather-clear-night"},
    {"number", "input-dialpad"},
    {"paintpalette", "preferences-color"},
    {"pause", "media-playback-pause"},
    {"pause.fill", "media-playback-pause"},
    {"pencil", "document-edit"},
    {"photo", "image-x-generic"},
    {"photo.on.rectangle", "emblem-photos"},
    {"pin", "view-pin"},
    {"pin.fill", "view-pin"},
    {"play", "media-playback-start"},
    {"play.fill", "media-playback-start"},
    {"plus", "list-add"},
    {"power", "system-shutdown"},
    {"rectangle.expand.vertical", "view-continuous"},
    {"sidebar.left", "sidebar-show"},
    {"sidebar.right", "sidebar-show-right"},
    {"slider.horizontal.3", "preferences-system"},
    {"sparkles", "starred"},
    {"speaker.slash", "audio-volume-muted"},
    {"speaker.slash.fill", "audio-volume-muted"},
    {"speaker.wave.2", "audio-volume-high"},
    {"speaker.wave.2.fill", "audio-volume-high"},
    {"square", "checkbox"},
    {"square.2.layers.3d.top.filled", "view-paged"},
    {"square.and.arrow.down", "document-save"},
    {"square.and.arrow.up", "document-send"},
    {"square.grid.2x2", "view-app-grid"},
    {"stop.fill", "media-playback-stop"},
    {"tag", "bookmark-new"},
    {"text.viewfinder", "edit-find"},
    {"textformat", "insert-text"},
    {"trash", "user-trash"},
    {"triangle", "pan-up"},
    {"triangle.fill", "pan-up"},
    {"video", "camera-video"},
    {"video.fill", "camera-video"},
    {"viewfinder", "applets-screenshooter"},
    {"waveform", "audio-x-generic"},
    {"xmark", "window-close"},
    {"xmark.circle", "edit-clear"},
    {"xmark.circle.fill", "edit-clear"},
    {"xmark.rectangle", "window-close"},
};

// The theme's symbolic SVGs by icon name ("emblem-system" → …/emblem-system-symbolic.svg),
// from the first data folder that has the theme.
const std::map<std::string, fs::path, std::less<>>& theme_files() {
  // Built once by the first caller, with other threads waiting for it, and kept until the program
  // ends; a theme installed later is not noticed until a restart.
  static const auto files = [] {
    std::map<std::string, fs::path, std::less<>> found;
    std::vector<fs::path> roots;
    // The user's own data folder goes in first, so a copy of the theme there wins over the
    // system's.
    if (const char* home = g_get_user_data_dir()) roots.emplace_back(home);
    for (const char* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) roots.emplace_back(*dir);
    for (const auto& root : roots) {
      std::error_code ec;
      auto scalable = root / "icons" / "Adwaita" / "scalable";
      // The error_code forms keep this from throwing on file system errors: a root without the
      // theme sets ec and the loop body does not run, and an error midway ends the walk of this
      // root but keeps what was found.
      for (fs::recursive_directory_iterator it(scalable, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        constexpr std::string_view suffix = "-symbolic.svg";
        // A file called just "-symbolic.svg" is skipped too, as it would leave an empty icon name.
        if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
        // Cuts the 13-character suffix: "emblem-system-symbolic.svg" has 26 characters and leaves
        // "emblem-system". When two subfolders hold the same name, emplace keeps the first one
        // met.
        found.emplace(name.substr(0, name.size() - suffix.size()), it->path());
      }
      // Roots are not merged: one matching file is enough to make this root the source of the
      // whole index.
      if (!found.empty()) break;
    }
    return found;
  }();
  return files;
}

// A place and size in canvas pixels. Fractions matter, and the box may reach past the canvas
// edges, since refit sizes it by the ink and not by the SVG's own margins.
struct Box {
  double x, y, width, height;
};

// The glyph drawn into the box of a fresh transparent canvas; null when drawing fails.
cairo_surface_t* draw(RsvgHandle* svg, const Box& box) {
  // The caller owns the returned surface and must destroy it; on failure it is destroyed here.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvas, canvas);
  cairo_t* cr = cairo_create(surface);
  // librsvg scales the document in proportion to fit this viewport, so a glyph that is not square
  // keeps its shape.
  RsvgRectangle viewport{box.x, box.y, box.width, box.height};
  bool drawn = rsvg_handle_render_document(svg, cr, &viewport, nullptr);
  cairo_destroy(cr);
  if (!drawn || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Cairo requires a flush before the pixels are read directly, as find_ink does.
  cairo_surface_flush(surface);
  return surface;
}

// Inclusive pixel bounds. They start inside out, so the first ink pixel sets all four through min
// and max, and max_x stays at -1 when there is no ink.
struct Ink {
  int min_x = canvas, min_y = canvas, max_x = -1, max_y = -1;
  bool found() const { return max_x >= 0; }
};

Ink find_ink(cairo_surface_t* surface) {
  Ink ink;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // The stride is in bytes and may be larger than 4 × 96, so rows are stepped on the byte pointer
  // before the cast to 32-bit pixels.
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; data && y < canvas; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < canvas; ++x) {
      if (int(row[x] >> 24) < ink_alpha) continue;  // ARGB32 in native order: alpha on top
      ink.min_x = std::min(ink.min_x, x);
      ink.max_x = std::max(ink.max_x, x);
      ink.min_y = std::min(ink.min_y, y);
      ink.max_y = std::max(ink.max_y, y);
    }
  }
  return ink;
}

// Cairo hands over the PNG in pieces, in order; closure is the std::string that render passes in.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// The returned view points at a string literal of the table, so it stays valid for the whole run.
std::optional<std::string_view> theme_icon(std::string_view symbol) {
  for (const auto& [name, icon] : symbol_table)
    if (name == symbol) return icon;
  return std::nullopt;
}

// Looks up the glyph's file, draws it up to three times and encodes the last drawing. The result
// starts as failed and changes once the PNG is completely written, so a partial one is not
// returned.
Rendering render(std::string_view symbol) {
  auto icon = theme_icon(symbol);
  if (!icon) return {Drawn::no_icon};
  const auto& files = theme_files();
  auto file = files.find(*icon);
  if (file == files.end()) return {Drawn::no_icon};

  GError* error = nullptr;
  RsvgHandle* svg = rsvg_handle_new_from_file(file->second.c_str(), &error);
  // The null handle alone decides the outcome; the error is just freed, and clearing a null one is
  // harmless.
  g_clear_error(&error);
  if (svg == nullptr) return {Drawn::failed};
  Rendering result{Drawn::failed};
  // The glyph at the point size, never enlarged past the fitting box, in the middle.
  double w = point_size, h = point_size;
  // With these constants 93.12 / 66.24 is about 1.41, so the cap of 1.0 applies and the first box
  // is 66.24 wide, starting at (96 - 66.24) / 2 = 14.88.
  double g = std::min({fit_box / w, fit_box / h, 1.0});
  Box first{(canvas - w * g) / 2, (canvas - h * g) / 2, w * g, h * g};
  // Each drawing's ink decides the next box: scaled so that the ink's longer side takes
  // the wanted length, and centred on (48, 48).
  auto refit = [](const Box& from, const Ink& ink, double side) {
    // The bounds are inclusive, hence the + 1; it also keeps both sides at 1 or more, so the
    // division below cannot be by zero.
    double ink_w = ink.max_x - ink.min_x + 1, ink_h = ink.max_y - ink.min_y + 1;
    double k = side / std::max(ink_w, ink_h);
    // Example: from the first box at 14.88, ink in columns 18 to 77 is 60 wide and, if that is the
    // longer side, k = 90.24 / 60 = 1.504. The ink's middle lies 18 - 14.88 + 30 = 33.12 into the
    // box, so the new x is 48 - 33.12 × 1.504, about -1.81, and the width about 99.62.
    return Box{48 - (ink.min_x - from.x + ink_w / 2) * k, 48 - (ink.min_y - from.y + ink_h / 2) * k, from.width * k,
               from.height * k};
  };
  cairo_surface_t* image = nullptr;
  if (cairo_surface_t* probe = draw(svg, first)) {
    Ink ink = find_ink(probe);
    cairo_surface_destroy(probe);
    // Without ink there is nothing to scale by: image stays null and the outcome remains failed.
    if (ink.found()) {
      Box second = refit(first, ink, ink_side);
      image = draw(svg, second);
      // Edge pixels of the small first drawing count whole, so the second can come out a
      // pixel or two long: one more drawing, measured on itself, brings it to length.
      Ink drawn = image ? find_ink(image) : Ink{};
      int longer = drawn.found() ? std::max(drawn.max_x - drawn.min_x, drawn.max_y - drawn.min_y) + 1 : 0;
      // A length of 90.24 should cover 90 or 91 pixels. At 92, for example, the next box shrinks
      // by 90.24 / 92, about 0.981. The redrawn image is not measured again.
      if (drawn.found() && (longer < 90 || longer > 91)) {
        // The old drawing can go first because refit needs just the box and the measured bounds.
        // If the redraw fails, image becomes null and the outcome stays failed.
        cairo_surface_destroy(image);
        image = draw(svg, refit(second, drawn, ink_side));
      }
    }
  }
  if (image) {
    std::string png;
    if (cairo_surface_write_to_png_stream(image, append, &png) == CAIRO_STATUS_SUCCESS)
      result = {Drawn::image, std::move(png)};
    cairo_surface_destroy(image);
  }
  // Every return after the handle is made must pass here, or the handle leaks.
  g_object_unref(svg);
  return result;
}

}  // namespace linux_symbols

std::vector<std::string> ui_symbol_names() {
  auto parsed = core::json::parse(linux_platform::symbol_map_text());
  // A table that does not parse, or is not an object, gives an empty list and no error.
  if (!parsed || !parsed->is_object()) return {};
  std::vector<std::string> names;
  for (const auto& [key, entry] : parsed->items()) {
    if (!entry.is_object()) continue;
    // Either field may be absent or not a string; it is then skipped, and the other one still
    // counts.
    for (const char* field : {"symbol", "filled"})
      if (auto it = entry.find(field); it != entry.end() && it->is_string()) names.push_back(it->get<std::string>());
  }
  // std::unique drops just neighbouring repeats, so the sort has to come first: "pin", "eye",
  // "pin" becomes "eye", "pin", "pin" and then "eye", "pin".
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace quorbit::platform
