// The clipboard palette: the floating window that shows the clipboard history over the
// application the user works in and pastes an entry back into it. Built once ahead of use
// (`prewarm`), shown and hidden by the clipboard-history shortcut (`toggle`), hidden on
// request of its page (`clipboard_palette_dismiss`) and when it loses the keyboard for
// good (`respond_to_keyboard_loss`). It remembers the application to paste into and keeps
// its size across launches in "clipboard-palette.json" beside the application's data:
//
//   {"width":790.0,"height":640.0}     logical points; written whole (temporary file and
//                                      rename); unreadable or damaged: 790 × 640
//
// Window: label "clipboard-history", page "index.html?surface=clipboard-history", title
// "Quorbit Clipboard History"; default 790 × 640, minimum 600 × 420. Events to the palette
// window only: "clipboard-palette-shown" and "clipboard-palette-hidden", no payload.
//
// Threading: the state's mutex is held only for field changes, never across a platform
// call, an emission or a file write. toggle runs on the shortcut's path, hide also on a
// paste's blocking thread, the keyboard-loss handler on the main thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/platform/types.h"
#include "desktop/ports/palette.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::clipboard_palette {

inline constexpr std::string_view label = "clipboard-history";

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
inline constexpr Size default_size{790, 640};
inline constexpr Size minimum_size{600, 420};

// The palette's managed state (managed at start-up, else by the first prewarm); one mutex
// over every field. Also the palette other features show and hide (ports::Palette: the
// free functions below).
struct PaletteState : ports::Palette {
  using provides = window_shell::Offers<ports::Palette>;
  void toggle(const window_shell::AppHandle& app) override;
  void hide(const window_shell::AppHandle& app) override;
  void prewarm(const window_shell::AppHandle& app) override;
  std::optional<platform::ForegroundApplication> paste_target(const window_shell::AppHandle& app) override;

  std::mutex mutex;
  std::optional<Size> presented;                                  // the size applied at the last showing; taken by hide
  std::optional<platform::ForegroundApplication> target;          // who had the keyboard at the last showing
  std::optional<std::chrono::steady_clock::time_point> shown_at;  // set while shown
  Size size = default_size;                                       // the size of the next showing
  bool keyboard_retaken = false;                                  // took the keyboard back once since shown
  bool size_loaded = false;  // size was read from the size file (by the run's first palette)
};

// The remembered size from the size file's text: both numbers finite, raised to the
// minimum; anything else the default.
Size size_from_text(const std::optional<std::string>& text);
// The size to remember after the user resized the palette; none when both dimensions are
// within one point of the presented size.
std::optional<Size> resized(Size presented, Size now);

std::optional<std::filesystem::path> size_file(const window_shell::AppHandle& app);

void prewarm(const window_shell::AppHandle& app);
// Calls `done` on the main thread once the built palette's page holds and has drawn its
// list (a showing from then on waits for nothing), at once when no palette was built, and
// after 4 s at most for a page that never answers. Called at launch.
void when_ready(const window_shell::AppHandle& app, std::move_only_function<void()> done);
void toggle(const window_shell::AppHandle& app);
void hide(const window_shell::AppHandle& app);
void respond_to_keyboard_loss(const window_shell::AppHandle& app);
std::optional<platform::ForegroundApplication> paste_target(const window_shell::AppHandle& app);

// The palette page's command: hides the palette; "Expected the clipboard palette." for
// any other window.
std::expected<void, std::string> clipboard_palette_dismiss(const window_shell::AppHandle& app,
                                                           const std::string& window);

}  // namespace quorbit::desktop::clipboard_palette
