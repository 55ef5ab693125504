// Test images drawn at test time with Cairo and Pango: text at given places, boxes,
// light or dark, written as PNG bytes.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorbit::platform::vision::testing {

// Draws shapes and text onto an in-memory Cairo surface and encodes the result as PNG bytes. A
// Canvas is painted with its background on construction; later calls paint over earlier ones in
// call order, and png() can be taken at any point without ending the drawing. Coordinates and
// sizes are in pixels from the top-left corner, and colour channels run from 0 to 1.
struct Colour {
  double r = 0, g = 0, b = 0;
};
inline constexpr Colour kWhite{1, 1, 1};
inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kDarkGrey{0.12, 0.12, 0.14};
inline constexpr Colour kLightGrey{0.9, 0.9, 0.9};

// Owns the surface and its drawing context as raw Cairo handles. Copying is deleted because two
// canvases would release the same handles twice.
class Canvas {
 public:
  Canvas(int width, int height, Colour background)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)), cr_(cairo_create(surface_)) {
    fill(0, 0, width, height, background);
  }
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void fill(double x, double y, double w, double h, Colour c) {
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
  }
  // Cairo centres the stroke on the rectangle's edge: with line = 2 and x = 10, the left side
  // covers 9 to 11, so the frame reaches one pixel outside the box.
  void outline(double x, double y, double w, double h, Colour c, double line = 2) {
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    cairo_set_line_width(cr_, line);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_stroke(cr_);
  }
  // Text with its top-left corner at (x, y); returns its width and height.
  std::pair<int, int> text(double x, double y, std::string_view text, double size, Colour c,
                           std::string_view family = "DejaVu Sans") {
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    PangoFontDescription* font = pango_font_description_from_string(std::string(family).c_str());
    // An absolute size is in pixels rather than points, so the text doesn't depend on a resolution
    // setting; 20 becomes 20 * 1024 Pango units.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // The length is passed because a string_view need not end in a zero byte.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    // Pango puts the layout's top-left corner, not its baseline, at the current point.
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    pango_font_description_free(font);
    g_object_unref(layout);
    return {w, h};
  }
  std::string png() {
    std::string out;
    cairo_surface_flush(surface_);
    cairo_surface_write_to_png_stream(
        surface_,
        [](void* closure, const unsigned char* data, unsigned int length) {
          // A lambda without captures converts to the C callback Cairo expects, so the string
          // travels through the closure pointer.
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &out);
    return out;
  }

 private:
  // Must stay declared before cr_: members are initialised in declaration order, and cairo_create
  // reads surface_.
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// Words of ordinary prose, for dense text fixtures.
inline const std::vector<std::string>& prose_words() {
  // Built on the first call and shared afterwards. The words are all lower case and six to eight
  // letters long.
  static const std::vector<std::string> words{
      "network",  "settings", "window",  "capture", "library", "folder",   "export",   "private",
      "history",  "message",  "browser", "address", "account", "profile",  "display",  "keyboard",
      "shortcut", "editor",   "preview", "records", "monday",  "friday",   "october",  "weather",
      "station",  "planner",  "summary", "invoice", "payment", "customer", "project",  "release",
      "version",  "support",  "contact", "service", "product", "balance",  "transfer", "schedule"};
  return words;
}

}  // namespace quorbit::platform::vision::testing
