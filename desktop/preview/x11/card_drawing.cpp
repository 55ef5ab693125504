// Drawing a native card with Cairo and Pango: faces, the button strip, the pill, the
// status box, the tooltip and the arrival effects. See card_view.h.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/highlight/highlight.h"
#include "desktop/platform/linux/tray/symbols.h"
#include "desktop/platform/linux/windows/glass.h"
#include "desktop/preview/x11/card_view.h"

namespace quorbit::desktop::preview::x11::cards {

using core::geometry::Rect;

namespace {

constexpr Colour white{1, 1, 1};
// Channels come in as 0 to 255 and leave as the 0 to 1 fractions cairo takes: 36 becomes about
// 0.14. The divisor is a double, since integer division would turn everything below 255 into 0.
Colour rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

void source(cairo_t* cr, Colour c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// Only lays down a closed path; the caller fills, strokes or clips with it. Cairo's angles grow
// clockwise because y points down, so the four quarter arcs run from the top right corner round to
// the top left, and cairo joins them with the straight edges.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Capped at half the shorter side so that the corner arcs cannot overlap. A 40 by 10 box asked
  // for radius 8 gets 5, which gives semicircular ends.
  r = std::min({r, w / 2, h / 2});
  // Without a new sub-path the first arc would be joined by a line to whatever point the context
  // was last at.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

struct TextStyle {
  TextStyle(const char* f, Colour c, double a = 1, bool w = false, int lines = 0, bool middle = false, double s = 0)
      : font(f), colour(c), alpha(a), wrap(w), max_lines(lines), centre(middle), spacing(s) {}
  // Borrowed, not copied, so the string must outlive the style; the callers here pass literals.
  const char* font;
  Colour colour;
  double alpha;
  bool wrap;
  int max_lines;  // 0: no limit
  bool centre;
  double spacing;  // letter spacing in points
};

// The caller owns the returned layout and must release it with g_object_unref, as text does.
PangoLayout* layout_for(cairo_t* cr, const std::string& text, const TextStyle& style, double width) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(style.font);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), int(text.size()));
  // Pango measures in units of 1/1024, so a width of 114 is passed as 116736.
  pango_layout_set_width(layout, int(width * PANGO_SCALE));
  if (style.wrap) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (style.max_lines > 0) {
      // A negative height is a number of lines per paragraph, not a length: -2 allows two lines.
      // It has an effect only together with a width and an ellipsize mode, so the three calls
      // belong together.
      pango_layout_set_height(layout, -style.max_lines);
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
  } else {
    // Text that does not wrap keeps each paragraph on one line and ends it with an ellipsis at the
    // width.
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  if (style.centre) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  if (style.spacing != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes ownership of the attribute, and the layout takes its own reference to the
    // list, so only the list is released here.
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(style.spacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  return layout;
}

// Text in a box, clipped to it.
void text(cairo_t* cr, const std::string& s, const TextStyle& style, Rect box) {
  if (s.empty()) return;
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_clip(cr);
  PangoLayout* layout = layout_for(cr, s, style, box.width);
  source(cr, style.colour, style.alpha);
  cairo_move_to(cr, box.x, box.y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_restore(cr);
}

// The picture filling a box, cropped to its aspect, scaled about the box's centre.
void picture(cairo_t* cr, const Picture& p, Rect box, double scale) {
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_clip(cr);
  // The larger ratio covers the box in both directions and the clip cuts the excess. A 400 by 100
  // picture in a 200 by 100 box has ratios 0.5 and 1, so it is drawn at 1 and loses 100 px on each
  // side.
  double fill = std::max(box.width / p.width, box.height / p.height) * scale;
  cairo_translate(cr, box.x + box.width / 2, box.y + box.height / 2);
  cairo_scale(cr, fill, fill);
  // The origin is now the box's centre and the units are picture pixels, so minus half the size
  // puts the picture's middle there, and scale grows it evenly from that point.
  cairo_set_source_surface(cr, p.surface, -p.width / 2.0, -p.height / 2.0);
  // The filter belongs to the current source pattern, so it has to be set after the surface
  // becomes the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// A symbol centred in a box at a point size, in a colour; squash scales it vertically
// about the box's centre (the blink).
void symbol(cairo_t* cr, std::string_view name, double size, Rect box, Colour colour, double alpha = 1,
            double squash = 1) {
  cairo_surface_t* mask = symbol_mask(name);
  if (!mask) return;  // an unknown symbol leaves its place bare
  // The mask's ink is 90.24 of 96 pixels; a symbol of size s is drawn with ink of s.
  double scale = size / 90.24;
  cairo_save(cr);
  cairo_translate(cr, box.x + box.width / 2, box.y + box.height / 2);
  cairo_scale(cr, scale, scale * std::max(squash, 0.0));
  source(cr, colour, alpha);
  // Half of 96, so the middle of the mask falls on the box's centre. Only the mask's alpha counts;
  // the colour comes from the source set above.
  cairo_mask_surface(cr, mask, -48, -48);
  cairo_restore(cr);
}

// A soft shadow under a rounded rectangle of this size: black at 0.32, blurred over about
// 3 px, 2 px lower. Its alpha mask is made once per size (a box blur run three times is
// close to a Gaussian) and kept for the process; main thread only.
void shadow(cairo_t* cr, double width, double height, double radius) {
  static std::map<std::tuple<int, int, int>, cairo_surface_t*> masks;
  const int w = int(std::ceil(width)), h = int(std::ceil(height)), m = int(shadow_margin);
  // The sides are rounded up and the radius is cut to a whole number, so requests that differ only
  // in those fractions share one mask.
  auto key = std::tuple{w, h, int(radius)};
  auto it = masks.find(key);
  if (it == masks.end()) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w + 2 * m, h + 2 * m);
    cairo_t* mc = cairo_create(mask);
    rounded(mc, m, m, w, h, radius);
    cairo_fill(mc);
    cairo_destroy(mc);
    // Cairo must finish its pending drawing before the pixels are touched directly, and must be
    // told afterwards, by the mark_dirty call below, that they changed.
    cairo_surface_flush(mask);
    unsigned char* data = cairo_image_surface_get_data(mask);
    // Cairo may pad its rows, so the step from one row to the next is the stride and not the
    // width.
    const int stride = cairo_image_surface_get_stride(mask), mw = w + 2 * m, mh = h + 2 * m;
    // Long enough for the longer side, so the same scratch line serves both rows and columns.
    std::vector<unsigned char> row(std::size_t(std::max(mw, mh)));
    // Averages each pixel with its two neighbours in place. The line is copied first, or the sum
    // would read values already blurred. A step of 1 walks a row and a step of stride walks a
    // column; at the ends the edge pixel stands in for its missing neighbour. A lone 255 becomes
    // (255 + 1) / 3 = 85 in three pixels.
    auto blur_line = [&](unsigned char* first, int count, int step) {
      for (int i = 0; i < count; ++i) row[std::size_t(i)] = first[i * step];
      for (int i = 0; i < count; ++i) {
        int sum = 0;
        for (int d = -1; d <= 1; ++d) sum += row[std::size_t(std::clamp(i + d, 0, count - 1))];
        first[i * step] = static_cast<unsigned char>((sum + 1) / 3);
      }
    };
    // Blurring rows and then columns amounts to a 3 by 3 box, and each pass carries the edge one
    // pixel further, so three passes reach 3 px out.
    for (int pass = 0; pass < 3; ++pass) {
      for (int y = 0; y < mh; ++y) blur_line(data + std::ptrdiff_t(y) * stride, mw, 1);
      for (int x = 0; x < mw; ++x) blur_line(data + x, mh, stride);
    }
    cairo_surface_mark_dirty(mask);
    it = masks.emplace(key, mask).first;
  }
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.32);
  // The shape sits m pixels inside its mask, so drawing at -m puts it back over the rectangle, and
  // the added 2 lowers it.
  cairo_mask_surface(cr, it->second, -m, 2 - m);
  cairo_restore(cr);
}

// The highlight swatch wins when one is set; otherwise the colour comes from the desktop, and dark
// then makes no difference.
Colour accent(bool dark) {
  if (const auto* swatch = core::highlight::current()) {
    auto c = swatch->rgb(dark);
    return rgb(c.r, c.g, c.b);
  }
  return highlight_colour();
}

// The break ring's drawn fraction at t: drawn in or filled while that runs, otherwise the
// part of the break still to run.
double ring_end_at(const CardView& card, const records::BreakFace& face, double t) {
  // The animation has priority while it runs, so the ring does not jump to the clock's value
  // halfway through being drawn in. A face without a deadline has no remaining time to show and
  // keeps the animated value.
  if (!face.deadline || card.ring_end.running(t)) return card.ring_end.shown(t);
  return fraction(face, t - now());
}

// The halo's alpha at its centre at t.
double halo_strength(const CardView& card, double t) {
  // The clamp holds the result within 0 to 0.36 on a dark card, or 0 to 0.22 on a light one, even
  // when the animated value leaves its range. On a dark card a halo at 0.5 gives 0.18.
  return (card.built_dark ? 0.36 : 0.22) * std::clamp(card.halo.shown(t), 0.0, 1.0);
}

// Paints from back to front: background, halo, ring, check mark or glyph, texts, hairline border.
// A face without a deadline counts as finished, which turns the accent green and replaces the
// glyph with the check mark.
void draw_break(cairo_t* cr, CardView& card, const records::BreakFace& face, double t) {
  const bool dark = card.built_dark;
  const bool done = !face.deadline;
  Colour top = dark ? rgb(46, 46, 52) : white, bottom = dark ? rgb(21, 21, 24) : rgb(238, 238, 243);
  Colour accent_colour = done ? (dark ? rgb(48, 209, 88) : rgb(36, 164, 66)) : accent(dark);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, card_height);
  cairo_pattern_add_color_stop_rgb(gradient, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(gradient, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  // The context keeps its own reference to the pattern, so this one can be dropped as soon as the
  // source is set.
  cairo_pattern_destroy(gradient);

  // The halo: a radial glow of the accent behind the ring, its centre at the ring's.
  const double halo_alpha = halo_strength(card, t);
  // The radius comes to about 84.9. The outer stop keeps the accent's colour at alpha 0, so the
  // glow fades without changing hue, and painting the whole card leaves everything beyond the
  // radius as it was.
  cairo_pattern_t* halo = cairo_pattern_create_radial(62, 80, 0, 62, 80, 120 * std::sqrt(2.0) / 2 * 1.0);
  cairo_pattern_add_color_stop_rgba(halo, 0, accent_colour.r, accent_colour.g, accent_colour.b, halo_alpha);
  cairo_pattern_add_color_stop_rgba(halo, 1, accent_colour.r, accent_colour.g, accent_colour.b, 0);
  cairo_set_source(cr, halo);
  cairo_paint(cr);
  cairo_pattern_destroy(halo);

  // Ring track and countdown ring, clockwise from the top; the ring shows the part of
  // the break still to run (drawn in, then draining with the clock).
  cairo_set_line_width(cr, 5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_arc(cr, 62, 80, 36, 0, 2 * M_PI);
  source(cr, dark ? white : Colour{0, 0, 0}, dark ? 0.09 : 0.08);
  cairo_stroke(cr);
  double end = ring_end_at(card, face, t);
  // With round caps even a tiny arc shows as a dot as wide as the line, so a ring that has run out
  // is not stroked at all.
  if (end > 0.001) {
    // Starts at twelve o'clock, which is -90 degrees. An end of 0.25 stops at three o'clock, and
    // anything above 1 counts as a full circle.
    cairo_arc(cr, 62, 80, 36, -M_PI / 2, -M_PI / 2 + 2 * M_PI * std::min(end, 1.0));
    source(cr, accent_colour);
    cairo_stroke(cr);
  }
  if (done) {
    double check = std::clamp(card.check_end.shown(t), 0.0, 1.0);
    if (check > 0) {
      // The check mark (48, 79) → (58, 89) → (77, 69), drawn up to its stroke end.
      const double a = std::hypot(10, 10), b = std::hypot(19, 20), len = (a + b) * check;
      cairo_set_line_width(cr, 5.5);
      cairo_move_to(cr, 48, 79);
      if (len <= a) {
        cairo_line_to(cr, 48 + 10 * len / a, 79 + 10 * len / a);
      } else {
        cairo_line_to(cr, 58, 89);
        double f = (len - a) / b;
        cairo_line_to(cr, 58 + 19 * f, 89 - 20 * f);
      }
      source(cr, accent_colour);
      cairo_stroke(cr);
    }
  } else {
    double s = card.glyph_scale.shown(t);
    symbol(cr, face.symbol, 26 * s, Rect::of(62 - 20, 80 - 20, 40, 40), accent_colour, 1, card.glyph_squash.shown(t));
  }

  std::string title = face.title;
  // The lambda takes an unsigned char because toupper is undefined for negative values, which the
  // bytes of non-ASCII text can be in a plain char.
  std::transform(title.begin(), title.end(), title.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  text(cr, title, {"Sans Semi-Bold 10px", accent_colour, 1, false, 0, false, 1.4}, Rect::of(116, 40, 114, 14));
  text(cr, card.countdown, {"Sans Light 32px", dark ? white : rgb(22, 22, 26)}, Rect::of(115, 54, 114, 40));
  text(cr, face.subtitle, {"Sans 11px", dark ? rgb(164, 164, 172) : rgb(98, 98, 108), 1, true, 2},
       Rect::of(116, 94, 114, 30));

  // The half-pixel inset centres the 1 px line on a row of pixels; on whole coordinates it would
  // be smeared over two.
  rounded(cr, 0.5, 0.5, card_width - 1, card_height - 1, 10);
  source(cr, dark ? white : Colour{0, 0, 0}, dark ? 0.07 : 0.1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// Picks the drawing by the type held in the face variant. The last branch takes whatever the
// earlier ones did not name and hands it to draw_break, so a new face type needs a branch of its
// own before it.
void draw_face(cairo_t* cr, CardView& card, double t) {
  const double scale = card.picture_scale.shown(t);
  std::visit(
      [&](const auto& face) {
        using T = std::decay_t<decltype(face)>;
        (void)face;
        if constexpr (std::is_same_v<T, records::ImageFace>) {
          // Without a picture this face paints nothing, whereas the bookmark below has a dark
          // ground of its own.
          if (card.picture) picture(cr, *card.picture, Rect::of(0, 0, card_width, card_height), scale);
        } else if constexpr (std::is_same_v<T, records::BookmarkFace>) {
          source(cr, rgb(27, 27, 27));
          cairo_paint(cr);
          if (card.picture) picture(cr, *card.picture, Rect::of(0, 0, card_width, 117.5), scale);
          text(cr, face.title.empty() ? "Bookmark" : face.title, {"Sans Medium 11px", white},
               Rect::of(8, 123.5, 224, 16));
          text(cr, face.url, {"Sans 10px", rgb(171, 171, 171)}, Rect::of(8, 139.5, 224, 14.5));
        } else if constexpr (std::is_same_v<T, records::TextFace>) {
          source(cr, rgb(250, 250, 250));
          cairo_paint(cr);
          // No line limit is set here, so long text is cut by the clip at the bottom of the box,
          // not by an ellipsis.
          text(cr, face.text, {"Sans 12px", rgb(23, 23, 23), 1, true}, Rect::of(10, 12, 220, 100));
        } else if constexpr (std::is_same_v<T, records::ColorFace>) {
          source(cr, rgb(face.r, face.g, face.b));
          cairo_paint(cr);
          const std::string line = fmt::format("RGB {}, {}, {}", face.r, face.g, face.b);
          // Both lines are measured before the plate is drawn, since it is sized for the wider
          // one: widths of 80 and 110 give a plate of 130, with 10 at each side. In height it
          // takes both lines plus 8 above and 8 below.
          auto [w1, h1] = text_size(face.hex, "Monospace 16px");
          auto [w2, h2] = text_size(line, "Monospace 11px");
          double w = std::ceil(std::max(w1, w2));
          double cw = w + 20, ch = std::ceil(h1) + std::ceil(h2) + 16;
          double cx = (card_width - cw) / 2, cy = (card_height - ch) / 2;
          rounded(cr, cx, cy, cw, ch, 6);
          source(cr, rgb(27, 27, 27), 0.8);
          cairo_fill(cr);
          text(cr, face.hex, {"Monospace 16px", white, 1, false, 0, true}, Rect::of(cx + 10, cy + 8, w, std::ceil(h1)));
          text(cr, line, {"Monospace 11px", white, 1, false, 0, true},
               Rect::of(cx + 10, cy + 8 + std::ceil(h1), w, std::ceil(h2)));
        } else {
          draw_break(cr, card, face, t);
        }
      },
      card.content.face);
}

// Reads card.drawn without checking it, so the caller must have made sure that it is set, as
// draw_card does.
void draw_controls(cairo_t* cr, CardView& card, double t) {
  const double strip = std::clamp(card.strip.shown(t), 0.0, 1.0);
  if (strip <= 0.001) return;
  const Drawn& drawn = *card.drawn;
  cairo_save(cr);
  // The strip is composed at full strength and then painted once at its own alpha. Fading each
  // part separately would let the background show through the buttons.
  cairo_push_group(cr);
  cairo_rectangle(cr, 0, strip_top, card_width, card_height - strip_top);
  source(cr, rgb(36, 36, 36), 0.95);
  cairo_fill(cr);
  const Colour light = rgb(245, 245, 245);
  // The dark variant is used whatever the theme, because the strip itself is dark in both.
  const Colour lit_colour = accent(true);
  for (std::size_t i = 0; i < card.buttons.size(); ++i) {
    const auto& b = card.buttons[i];
    const bool lit = drawn.lit == i;
    // While an action runs the buttons and their highlight are drawn at half strength; the strip
    // behind them keeps its own.
    const double alpha = drawn.busy ? 0.5 : 1;
    if (lit) {
      rounded(cr, b.frame.x, b.frame.y, 32, 32, 6);
      source(cr, lit_colour, 0.16 * alpha);
      cairo_fill(cr);
    }
    const Colour tint = lit ? lit_colour : light;
    const auto sym = b.button.symbol;
    if (desktop::records::is_text_symbol(sym)) {
      auto label = std::string(desktop::records::symbol_name(sym));
      auto [w, h] = text_size(label, "Monospace Semi-Bold 10.5px");
      (void)w;
      // The text helper starts at the top of its box, so vertical centring is done by moving the
      // box: a label 14 high starts 9 below the top of the 32 px button.
      text(cr, label, {"Monospace Semi-Bold 10.5px", tint, alpha, false, 0, true},
           Rect::of(b.frame.x, b.frame.y + (32 - std::ceil(h)) / 2, 32, std::ceil(h)));
    } else {
      symbol(cr, desktop::records::symbol_name(sym), desktop::records::symbol_size(sym), b.frame, tint, alpha);
    }
  }
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, strip);
  cairo_restore(cr);
}

void draw_pill(cairo_t* cr, CardView& card, double t) {
  const auto& pill = card.drawn->pill;
  if (!pill) return;
  auto [w, h] = text_size(*pill, "Sans 11px");
  // In effect the smaller of the text's width and 190: 120 stays 120, while 250 becomes 190 and
  // the text ends in an ellipsis.
  const double lw = std::min(std::ceil(w) - 4, 186.0) + 4, lh = std::ceil(h);
  // The 34 is 26 before the text, for the check mark, and 8 after it. The rise is added to the top
  // edge, so the whole pill moves with it.
  const double pw = lw + 34, ph = lh + 12, px = (card_width - pw) / 2, py = 8 + card.pill_rise.shown(t);
  cairo_save(cr);
  cairo_push_group(cr);
  rounded(cr, px, py, pw, ph, ph / 2);
  source(cr, rgb(27, 27, 27), 0.9);
  // The path is kept after the fill so that the outline can be stroked along the same shape.
  cairo_fill_preserve(cr);
  source(cr, white, 0.1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // The 12 px box starts at half the text height, which puts its centre at half the pill's height,
  // lh / 2 + 6.
  symbol(cr, "checkmark", 10, Rect::of(px + 10, py + lh / 2, 12, 12), white);
  text(cr, *pill, {"Sans 11px", white}, Rect::of(px + 26, py + 6, lw, lh));
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, std::clamp(card.pill_alpha.shown(t), 0.0, 1.0));
  cairo_restore(cr);
}

void draw_status(cairo_t* cr, CardView& card) {
  const auto& status = card.drawn->status;
  if (!status) return;
  // Measured at 216 but drawn 220 wide, so the drawn text never wraps into more lines than were
  // measured.
  auto [w, h] = text_size(*status, "Sans 10px", 216);
  (void)w;
  // Caps a long message: text 130 high is clipped at 98, in a box 106 high.
  const double th = std::min(std::ceil(h), 98.0);
  rounded(cr, 4, 4, 232, th + 8, 4);
  source(cr, rgb(27, 27, 27), 0.95);
  cairo_fill(cr);
  text(cr, *status, {"Sans 10px", rgb(240, 97, 109), 1, true}, Rect::of(10, 8, 220, th));
}

void draw_tooltip(cairo_t* cr, CardView& card) {
  // The index is checked again at each drawing, because it was stored earlier and must still name
  // a button.
  if (!card.tooltip_shown || card.tooltip_button >= card.buttons.size()) return;
  const auto& b = card.buttons[card.tooltip_button];
  auto [w, h] = text_size(b.button.label, "Sans 12px");
  // The text gets a + 4 and the box a + 16, which leaves 6 at each side. A label 60 wide gives a =
  // 56 and a box of 72.
  const double a = std::min(std::ceil(w) - 4, 212.0);
  const double bw = a + 16, bh = std::ceil(h) + 8;
  // Centred over the 32 px button, then kept between 6 and 234. For a button at x = 200 and a box
  // of 72, 180 is cut back to 162. The widest box, 228, fits at exactly 6.
  const double bx = std::min(std::max(b.frame.x + 16 - bw / 2, 6.0), 234 - bw);
  const double by = b.frame.y - 8 - bh;
  rounded(cr, bx, by, bw, bh, 4);
  source(cr, rgb(27, 27, 27));
  cairo_fill(cr);
  text(cr, b.button.label, {"Sans 12px", rgb(245, 245, 245), 1, false, 0, true},
       Rect::of(bx + 6, by + 4, a + 4, std::ceil(h)));
}

}  // namespace

// Measures without a cairo context, so it can be called outside a drawing. The result fits the
// drawn text only if the same font string is used for both. Without a wrap width, lines break only
// where the text itself has breaks.
std::pair<double, double> text_size(const std::string& s, const char* font, std::optional<double> wrap) {
  static PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* description = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout, s.c_str(), int(s.size()));
  if (wrap) {
    pango_layout_set_width(layout, int(*wrap * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return {double(w), double(h)};
}

Colour highlight_colour() {
  auto tint = platform::linux_glass::accent_color(1);
  return {tint.red, tint.green, tint.blue};
}

bool desktop_is_dark() { return platform::linux_glass::system_is_dark(); }

// The surface stays owned by the cache, so callers must not destroy it. A failure is stored as
// null as well, so a name that cannot be rendered is tried only once.
cairo_surface_t* symbol_mask(std::string_view name) {
  static std::map<std::string, cairo_surface_t*, std::less<>> cache;  // main thread only; kept for the process
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  cairo_surface_t* surface = nullptr;
  auto drawn = platform::linux_symbols::render(name);
  if (drawn.outcome == platform::linux_symbols::Drawn::image) {
    // Holds the read position for cairo, which pulls the PNG in pieces through the callback. It
    // may point into drawn because the whole read finishes before this call returns.
    struct Reader {
      const std::string* png;
      std::size_t at = 0;
    } reader{&drawn.png};
    surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
          auto* r = static_cast<Reader*>(closure);
          // A request that runs past the end is an error, never a short read, so a truncated image
          // ends up as null.
          if (r->at + length > r->png->size()) return CAIRO_STATUS_READ_ERROR;
          std::memcpy(data, r->png->data() + r->at, length);
          r->at += length;
          return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    // On failure cairo returns a surface in an error state instead of null, so the status has to
    // be asked for. That surface is released and null is kept, which the callers take as no
    // symbol.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
  }
  cache.emplace(std::string(name), surface);
  return surface;
}

// Draws with the card's top left corner at the context's origin, so the caller positions the
// context first. The shadow reaches outside the card, to negative coordinates too.
void draw_card(cairo_t* cr, CardView& card, double t) {
  const double alpha = std::clamp(card.alpha.shown(t), 0.0, 1.0);
  if (alpha <= 0.001) return;
  cairo_save(cr);
  // Everything goes into one group that is painted at the card's alpha at the end, so the card
  // fades as a whole and its layers do not show through each other.
  cairo_push_group(cr);
  // Comes before the clip below, which would cut away the part of the shadow outside the card.
  shadow(cr, card_width, card_height, 10);
  cairo_save(cr);
  rounded(cr, 0, 0, card_width, card_height, 10);
  cairo_clip(cr);
  draw_face(cr, card, t);
  const double flash = card.flash.shown(t);
  // Drawn after the face and before the controls, so the flash whitens the face but not the strip,
  // the pill or the messages.
  if (flash > 0.001) {
    source(cr, white, flash);
    cairo_paint(cr);
  }
  if (card.drawn) {
    draw_controls(cr, card, t);
    draw_pill(cr, card, t);
    draw_status(cr, card);
    draw_tooltip(cr, card);
  }
  const double ring = card.ring.shown(t);
  if (ring > 0.001) {
    // The inset of 1 keeps the 2 px line wholly inside the clip; along the card's edge its outer
    // half would be lost.
    rounded(cr, 1, 1, card_width - 2, card_height - 2, 10);
    source(cr, accent(true), ring);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

// Rounds the ring and the halo to the steps they are compared in, so two equal results mean that
// neither has moved noticeably. Empty for any other face, and for a break card whose ring is not
// draining and whose halo is not pulsing.
std::optional<SlowLook> slow_look(const CardView& card, double t) {
  const auto* face = std::get_if<records::BreakFace>(&card.content.face);
  if (!face) return std::nullopt;
  const bool draining = face->deadline && !card.ring_end.running(t) && fraction(*face, t - now()) > 0;
  const bool breathing = card.halo.tween && card.halo.tween->repeat_reversed;
  if (!draining && !breathing) return std::nullopt;
  // The ring's length, about 226, in half pixels: some 452 steps for a full turn, so an end of 0.5
  // gives 226.
  constexpr double ring_half_pixels = 2 * M_PI * 36 * 2;
  return SlowLook{std::lround(std::min(ring_end_at(card, *face, t), 1.0) * ring_half_pixels),
                  std::lround(halo_strength(card, t) * 255)};
}

void draw_shadow(cairo_t* cr, double width, double height, double radius) { shadow(cr, width, height, radius); }

}  // namespace quorbit::desktop::preview::x11::cards
