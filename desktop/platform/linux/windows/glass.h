// Glass behind the pages of the small floating windows, and the desktop's accent and
// highlight colours for native drawing. The glass is drawn by us on X11: a translucent
// tint painted with Cairo under a transparent web view, which the compositor blends with
// whatever lies below the window. Without a compositor there is no glass: the operations
// then succeed and change nothing, and the HUD windows are told the backdrop "hud".
//
//   tint      dark appearance: black at 55 %; light appearance: white at 60 %
//   shape     the whole window (fill) or one rectangle of the content (region), top-left
//             origin, in GTK's logical pixels, with the caller's corner radius
//   fade      a region shown anew fades in over 250 ms, unless GTK animations are off
//   shadow    a filled window casts a soft shadow (black, at most 32 %, 3 px lower) in
//             a margin of 20 px that the window grows by on every side: its page keeps
//             its size and place on the screen, the frame extents (_GTK_FRAME_EXTENTS)
//             name the margin, and input there passes through to what lies below
//
// A window holds at most one glass, kept for the window's life: a fill is made once (a
// second fill changes nothing, not even the radius); a region without a rectangle only
// hides the glass, and a later rectangle shows it again with a fade.
//
// The appearance: windows that follow the desktop's look (desktop/records/placement.h) are
// dark when the GTK theme is (a "dark" theme name or the dark-theme preference); every
// other window is dark.
//
// Threading: main thread only (the platform's operations go there through on_main),
// except composited() and tint().
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "desktop/platform/types.h"

namespace quorbit::platform::linux_glass {

inline constexpr int kShadowMargin = 20;

// Whether a compositing manager runs: the selection _NET_WM_CM_S<screen> has an owner.
// Asked on a connection of its own, so any thread may ask (GDK's is the main thread's).
bool composited();

struct Tint {
  double red = 0, green = 0, blue = 0, alpha = 0;
  friend bool operator==(const Tint&, const Tint&) = default;
};
Tint tint(bool dark);

// What a window's glass is now, for drawing and for tests.
struct GlassState {
  std::optional<core::geometry::Rect> region;  // none: the whole window
  double radius = 0;
  bool hidden = false;
  double opacity = 1;  // 0..1 while fading in
  bool dark = true;    // the tint in use
  int shadow = 0;      // the shadow's margin around the page, in pixels (fills only)
};
std::optional<GlassState> glass_state(GtkWindow* window);

// follows_system: the window follows the desktop's light or dark look.
void fill_window(GtkWindow* window, WebKitWebView* view, double radius, bool follows_system);
void set_region(GtkWindow* window, WebKitWebView* view, std::optional<core::geometry::Rect> region, double radius,
                bool follows_system);

// The path of a rectangle with round corners (square ones for a radius of 0), ready to
// fill or to clip with.
void rounded_rectangle(cairo_t* cr, double x, double y, double width, double height, double radius);

// Whether the GTK theme in use is a dark one.
bool system_is_dark();

// The desktop's accent colour at the alpha asked for: the GTK theme's selected
// background ("theme_selected_bg_color"), read anew on every call so a theme change
// shows at the next drawing; (10, 132, 255) when the theme names none.
Tint accent_color(double alpha);

// The colour native drawing marks things with (preview cards, the voice HUD, the
// recording guidance): the swatch chosen in the settings (core/highlight), in its colour
// for a dark or a light appearance, or the accent colour when the choice is the
// desktop's or names no swatch; read anew on every call, at the alpha asked for.
Tint highlight_color(bool dark, double alpha);

}  // namespace quorbit::platform::linux_glass
