// The native preview cards on X11: one column window at the right edge of the preview
// screen holding every card, drawn with Cairo. The preview view's card operations
// (preview_view.h: show, update, place, dismiss) end here, on the main thread.
//
// The column window "Quorbit screenshots" is an ARGB window the window manager does not
// manage (override-redirect): no frame, above the managed windows (but right below a
// framed window of ours that has the keyboard and meets a card: the user works in it),
// on every desktop, without taskbar or pager entry, never focused (the WM input hint is
// false too). It is
// mapped only while it shows a card or Close All. Geometry on the preview screen, monitor F and work area V,
// y down, margin m:
//   x = maxX(V) − m − 248, width = maxX(F) − x
//   bottom = min(maxY(V), maxY(F) − 128), height = max(bottom − minY(V), 176)
// Cards lie at x 8; card i (0 the newest, or the break card) has its bottom m + 170 i
// above the window's bottom (with spacing 10).
//
// The window's input shape is the union of the placed cards and the Close All control,
// renewed on every layout, motion and hover change: clicks anywhere else reach the
// windows below. Without a compositing manager the transparent parts of an ARGB window
// would paint black, so the bounding shape is then the same region.
//
// Threading: main thread only (the view's operations come through on_main).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/annotation/geometry.h"
#include "desktop/platform/error.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

typedef struct _GtkWidget GtkWidget;

namespace quorbit::desktop::preview::x11::cards {

// Builds the column window (unmapped, empty) once; later calls find it.
platform::Result<> prepare(const window_shell::AppHandle& app);
// Shows a new card with this id below the visible area (placed by the next place), or
// replaces the content of a shown card that is not closing.
platform::Result<> show(const window_shell::AppHandle& app, const std::string& id, records::CardContent content);
// Replaces a shown card's content; an unknown id succeeds without effect.
platform::Result<> update(const window_shell::AppHandle& app, const std::string& id, records::CardContent content);
// Lays the listed cards out in this order from the bottom up.
platform::Result<> place(const window_shell::AppHandle& app, const std::vector<std::string>& ids, double margin,
                         double spacing);
// Slides a card away and removes it; false when no card has this id.
bool dismiss(const window_shell::AppHandle& app, const std::string& id);

// What the keys over the column act on (screen coordinates).
struct CardAt {
  std::string id;
};
std::optional<CardAt> card_at(core::geometry::Point p);
bool dismiss_at(core::geometry::Point p);
bool dismiss_all_at(core::geometry::Point p);
bool set_dragging(const std::string& id, bool dragging);

// For tests and benchmarks.
struct CardFacts {
  std::string id;
  core::geometry::Rect frame;  // on the screen, as shown now
  bool placed = false, closing = false, hovered = false, busy = false, controls = false;
  bool asking = false;  // its share link's consent question is open
  std::optional<std::string> pill, status, tooltip;
  std::string countdown;
  double ring = 0;  // the break ring's drawn fraction now
  std::vector<std::string> buttons;
};
std::vector<CardFacts> cards();
GtkWidget* column_window();
std::optional<core::geometry::Rect> close_all_frame();  // on the screen, while shown
std::uint64_t draw_count();                             // frames the column has drawn
// Destroys the column and its cards, so a test starts from none (the application never
// does: its column lives as long as the process).
void forget_column();

}  // namespace quorbit::desktop::preview::x11::cards
