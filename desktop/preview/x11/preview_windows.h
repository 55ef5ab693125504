// The native side of preview and pinned windows on X11, for the preview view: their
// window-manager hints and frames, the pointer over them (events "preview-hovered" and
// "preview-pointer"), the displays previews go to and how many cards fit there.
//
//   window    hints                                                    frame
//   preview   above, sticky, no taskbar or pager entry, never focused  placed by the card column
//   pinned    the same, resizable with the image's aspect and a        18 px in from the top-right
//             minimum whose longer side is 180                         of the work area, cascading
//
// Displays are the XRandR monitors with their work areas; a display's id is
// "display:" and placement::display_id of its RandR output name, stable across runs.
// Frames are y-down; the pin's resize rule keeps the corner at greatest x and y of a
// y-up frame, so frames are flipped around it.
//
// Threading: main thread only (the view's operations reach it through on_main).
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

typedef struct _GtkWindow GtkWindow;

namespace quorbit::desktop::preview::x11 {

struct PreviewScreen {
  platform::PreviewDisplay display;
  core::geometry::Rect frame;    // the monitor
  core::geometry::Rect visible;  // its work area
};

// The shell's GTK window of a label: "The screenshot window has closed." without one.
platform::Result<GtkWindow*> native(const window_shell::AppHandle& app, std::string_view label);
std::vector<PreviewScreen> screens();
// The display previews go to: the preview-display setting when connected, else the one
// remembered from the last stack (unless fresh), the pointer's, the only one, the nearest.
platform::Result<PreviewScreen> preview_screen(const window_shell::AppHandle& app, bool fresh);
// The screen under the pointer (the first when none holds it).
platform::Result<PreviewScreen> pointer_screen();

// The hints of a card's window: kept above, sticky, no taskbar or pager entry, never
// focused (not on map, not on a click), undecorated.
void set_card_hints(GtkWindow* window);

platform::Result<> configure(const window_shell::AppHandle& app, const std::string& label, bool pinned,
                             std::uint32_t cascade, double width, double height);
platform::Result<bool> hovered(const window_shell::AppHandle& app, const std::string& label);
platform::Result<std::optional<records::Point>> pointer(const window_shell::AppHandle& app, const std::string& label);
platform::Result<> resize_pin(const window_shell::AppHandle& app, const std::string& label, double width, double height,
                              double delta);
// Stacks the card windows (newest first) down from the top-right of the preview screen
// and shows them; labels without a web window (the break card) keep their place.
platform::Result<> place_column(const window_shell::AppHandle& app, const std::vector<std::string>& labels,
                                double margin, double spacing);

// Whether a position (fractions of the window) is over the card drawn in a window of
// w × h: all of a pinned window, else the 240 × 160 card 8 px in from the top left.
bool over_card(std::string_view label, double w, double h, std::optional<records::Point> position);

}  // namespace quorbit::desktop::preview::x11
