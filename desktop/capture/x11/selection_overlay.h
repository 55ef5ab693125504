// The region and window picker of the X11 build, in place of a system screenshot tool.
//
// The picker shows a frozen frame of the whole screen (taken before the picker maps
// itself) in one override-redirect GTK window over every monitor, dimmed, with the
// keyboard and pointer grabbed. The frame stays in the X server as two pixmaps (the
// picture and the same dimmed, `FrozenPixmaps`): the dimmed one is the window's X
// background, so the server shows it the moment the window maps, and Cairo paints from
// both there without a copy through this process:
//   - region mode: a crosshair follows the pointer across the screen; a drag marks the
//     area (undimmed, outlined) and shows its size in pixels beside the pointer; the
//     release picks it;
//   - window mode: the front pickable window under the pointer is outlined and what the
//     picture will hold of it is shown undimmed: the whole window, covered parts
//     included, from its own pixels when a compositor keeps them (`WindowPixels`), else
//     only its uncovered parts; a click picks it, a click where there is none fails
//     with the "No app window was found under the pointer" sentence.
// Between picks the window stays mapped, parked off every screen below every window. Escape, or `cancel`
// (an exit request), ends a pick with `Cancelled`. When another program
// holds the keyboard or pointer, the grab is retried for 200 ms, then the picker closes
// with "Another program is holding the keyboard or mouse. Close its menu and try again.".
//
// Threading: `SelectionOverlay` lives on the GTK thread and every member is called
// there (capture threads reach it through `FramePicker`).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "desktop/platform/linux/screenshots/x11_capture.h"
#include "desktop/window_shell/gtk/patient_grab.h"

namespace quorbit::desktop::capture::x11 {

enum class SelectionMode { region, window };

// A window the window mode may pick: front to back, its frame in root pixels and the
// parts of it no window in front covers.
struct PickableWindow {
  Window client = 0;
  platform::x11::PixelRect frame;
  std::vector<platform::x11::PixelRect> uncovered;  // [frame] when nothing covers it
};

// The parts of `frame` that none of `above` covers, each with a positive size.
std::vector<platform::x11::PixelRect> uncovered_parts(const platform::x11::PixelRect& frame,
                                                      const std::vector<platform::x11::PixelRect>& above);

// A covered window's whole frame in the server's BGRX layout, as its picture will hold
// it; none when no compositor keeps its pixels.
using WindowPixels =
    std::function<std::optional<platform::x11::BgrxFrame>(Window client, platform::x11::PixelRect frame)>;

// The frozen screen in the X server (see platform::x11::FrozenScreen): pixmaps of the
// root's size and depth, alive until the pick is done.
struct FrozenPixmaps {
  unsigned long picture = 0;  // Pixmap: the screen as frozen
  unsigned long dimmed = 0;   // Pixmap: the same, dimmed
  std::uint32_t width = 0, height = 0;
};

struct Selection {
  platform::x11::PixelRect pixels;  // the picked area in root pixels
  std::optional<Window> window;     // the picked window in window mode
};

inline constexpr const char* grab_held_sentence =
    "Another program is holding the keyboard or mouse. Close its menu and try again.";

class SelectionOverlay {
 public:
  // Prepares the window on `display` (the default display when null); shown by `start`.
  explicit SelectionOverlay(GdkDisplay* display = nullptr);
  ~SelectionOverlay();
  SelectionOverlay(const SelectionOverlay&) = delete;
  SelectionOverlay& operator=(const SelectionOverlay&) = delete;

  // Shows the frame and calls `done` once with the pick, `Cancelled` or an error. When
  // it returns the window is mapped and the X server shows the dimmed frame in it. A
  // second start while one runs fails at once with "A screenshot selection is already
  // open.". The pixmaps are not used after `done`.
  void start(SelectionMode mode, FrozenPixmaps frame, std::vector<PickableWindow> windows, double scale,
             std::function<void(platform::Result<Selection>)> done, WindowPixels window_pixels = {});
  // Ends a running pick with `Cancelled`; nothing when none runs.
  void cancel();
  bool running() const { return static_cast<bool>(done_); }

 private:
  static gboolean on_draw(GtkWidget*, cairo_t*, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer self);
  void finish(platform::Result<Selection> result);
  const PickableWindow* hovered() const;
  std::optional<platform::x11::PixelRect> highlighted() const;
  // The hovered window's own pixels, read once per window and pick; null without them.
  cairo_surface_t* window_surface(const PickableWindow& window);
  void paint_window(cairo_t* cr, const PickableWindow& window);
  void paint_crosshair(cairo_t* cr) const;
  void paint_size(cairo_t* cr, const platform::x11::PixelRect& area) const;

  void set_background(unsigned long pixmap);
  void move(int x, int y);
  void park();

  GtkWidget* window_ = nullptr;
  SelectionMode mode_ = SelectionMode::region;
  FrozenPixmaps frame_;
  cairo_surface_t* surface_ = nullptr;  // over frame_.picture, while a pick runs
  cairo_surface_t* dimmed_ = nullptr;   // over frame_.dimmed
  std::vector<PickableWindow> windows_;
  WindowPixels window_pixels_;
  // A covered window's own pixels, read when the pointer first came over it in this pick.
  struct WindowSurface {
    Window client = 0;
    std::unique_ptr<platform::x11::BgrxFrame> pixels;  // the bytes `surface` paints
    cairo_surface_t* surface = nullptr;                // null: no pixels to be had
  };
  std::vector<WindowSurface> window_surfaces_;
  double scale_ = 1;
  std::function<void(platform::Result<Selection>)> done_;
  std::optional<std::pair<double, double>> press_;  // drag start, root pixels
  std::pair<double, double> pointer_{-1, -1};       // root pixels
  window_shell::PatientGrab grab_;                  // the keyboard and pointer, while a pick runs
  bool grabbed_ = false;
};

// Runs a closure on the GTK thread.
using PostToGtk = std::function<void(std::function<void()>)>;

}  // namespace quorbit::desktop::capture::x11
