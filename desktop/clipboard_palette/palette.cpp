// The clipboard palette. See palette.h.
#include "desktop/clipboard_palette/palette.h"

#include <cmath>
#include <cstdio>

#include "core/files/files.h"
#include "core/json/json.h"
#include "desktop/clipboard_palette/x11/palette_size.h"
#include "desktop/clipboard_palette/x11/palette_window.h"
#include "desktop/files/storage.h"
#include "desktop/platform/applications.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/palette_panel.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/windows.h"
#include "desktop/ports/clipboard.h"

namespace quorbit::desktop::clipboard_palette {

namespace {

using namespace std::chrono_literals;
namespace json = core::json;

// Builds the palette window hidden, shows and hides it, and carries its size from one showing to
// the next. The build puts the saved size into PaletteState; toggle notes which application has
// the keyboard, presents the window at that size and records the size really applied; hide
// compares this with the current size and saves a change. Toggle does nothing until a window has
// been built, so prewarm has to come first. A keyboard loss soon after a showing is answered once
// by taking the keyboard back, otherwise by hiding.
const platform::Shell& shell_of(const window_shell::AppHandle& app) { return app.state<platform::Shell>(); }

bool visible(const window_shell::AppHandle& app) {
  auto window = app.window(label);
  return window && window->visible;
}

// The palette's inner size in logical points, read on the main thread; none without a
// native window (the headless shell builds no palette).
std::optional<Size> inner_size(const window_shell::AppHandle& app) {
  // A failure here becomes an empty result, and hide then leaves the remembered size as it was.
  auto size = platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<Size> {
    auto inner = x11::inner_size(app, label);
    if (!inner) return std::unexpected(platform::PlatformError::native("The clipboard palette has closed."));
    return *inner;
  });
  if (!size) return std::nullopt;
  return *size;
}

// A failed write is only logged: hide has already put the size in the state, so later showings in
// this run still use it.
void save_size(const window_shell::AppHandle& app, Size size) {
  auto path = size_file(app);
  if (!path) return;
  json::Value value{{"width", size.width}, {"height", size.height}};
  if (auto written = core::files::atomic_replace(*path, json::to_compact(value)); !written)
    std::fprintf(stderr, "Clipboard palette size could not be saved: %s\n", written.error().message.c_str());
}

void build(const window_shell::AppHandle& app) {
  const auto& shell = shell_of(app);
  // An existing window ends the build here, so prewarm may be called repeatedly.
  if (!shell.capabilities.clipboard_palette || app.window(label)) return;
  std::optional<std::string> text;
  if (auto path = size_file(app)) {
    if (auto bytes = core::files::read_file(*path, 64 * 1024)) text = std::move(*bytes);
  }
  app.manage(std::make_shared<PaletteState>());  // managed at start-up already, unless built alone
  auto& state = app.state<PaletteState>();
  Size remembered;
  {
    // The exchange returns the old flag, so only the first build takes the file's size. The lock
    // ends with this block, before the window is created.
    std::lock_guard lock(state.mutex);
    // The size file sizes the run's first palette; a palette built again keeps its state's size.
    if (!std::exchange(state.size_loaded, true)) state.size = size_from_text(text);
    remembered = state.size;
  }
  window_shell::WindowSpec spec;
  spec.label = label;
  spec.url = "index.html?surface=clipboard-history";
  spec.title = "Quorbit Clipboard History";
  spec.width = remembered.width;
  spec.height = remembered.height;
  spec.min_width = minimum_size.width;
  spec.min_height = minimum_size.height;
  // Hidden and unfocused because the build runs ahead of use; toggle is what presents the window.
  spec.visible = false;
  spec.focused = false;
  spec.decorations = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  if (auto built = app.create_window(shell.windows->window_builder(std::move(spec))); !built) {
    std::fprintf(stderr, "Clipboard palette could not be built: %s\n", built.error().message.c_str());
    return;
  }
  if (auto configured = shell.palette_panel->configure_palette_window(app, label); !configured)
    std::fprintf(stderr, "Clipboard palette could not be configured: %s\n", configured.error().display().c_str());
}

}  // namespace

Size size_from_text(const std::optional<std::string>& text) {
  if (!text) return default_size;
  // The last argument turns parse exceptions off. Damaged text gives a value that is not an
  // object, which the next check turns into the default size.
  auto value = json::Value::parse(*text, nullptr, false);
  if (!value.is_object() || !value.contains("width") || !value.contains("height") || !value["width"].is_number() ||
      !value["height"].is_number())
    return default_size;
  double width = value["width"].get<double>(), height = value["height"].get<double>();
  // Has to come before the clamp: std::max(NaN, 600) would return NaN. A finite 500 × 700 becomes
  // 600 × 700.
  if (!std::isfinite(width) || !std::isfinite(height)) return default_size;
  return {std::max(width, minimum_size.width), std::max(height, minimum_size.height)};
}

// Compares with the size applied, not the size asked for. If 790 × 640 was asked for, 700 × 560
// was applied and the user leaves it alone, the differences are 0 and 790 × 640 stays remembered.
// A NaN fails the "less than" tests and so reaches the finite check.
std::optional<Size> resized(Size presented, Size now) {
  if (std::abs(now.width - presented.width) < 1.0 && std::abs(now.height - presented.height) < 1.0) return std::nullopt;
  if (!std::isfinite(now.width) || !std::isfinite(now.height)) return default_size;
  return Size{std::max(now.width, minimum_size.width), std::max(now.height, minimum_size.height)};
}

std::optional<std::filesystem::path> size_file(const window_shell::AppHandle& app) {
  auto data = storage::data_directory(app);
  if (!data) return std::nullopt;
  return *data / "clipboard-palette.json";
}

// The namespace qualifier is needed in these members: a plain toggle(app) would find the member
// itself and recurse without end.
void PaletteState::toggle(const window_shell::AppHandle& app) { clipboard_palette::toggle(app); }
void PaletteState::hide(const window_shell::AppHandle& app) { clipboard_palette::hide(app); }
void PaletteState::prewarm(const window_shell::AppHandle& app) { clipboard_palette::prewarm(app); }
std::optional<platform::ForegroundApplication> PaletteState::paste_target(const window_shell::AppHandle& app) {
  return clipboard_palette::paste_target(app);
}

void prewarm(const window_shell::AppHandle& app) {
  if (app.is_main_thread()) return build(app);
  app.run_on_main([app] { build(app); });
}

void when_ready(const window_shell::AppHandle& app, std::move_only_function<void()> done) {
  if (!app.is_main_thread()) {
    // The callback can only be moved, so the lambda owns it and is mutable to pass it on to the
    // second call, which then runs on the main thread.
    app.run_on_main([app, done = std::move(done)]() mutable { when_ready(app, std::move(done)); });
    return;
  }
  if (!app.window(label)) return done();
  x11::when_page_drawn(app, label, std::move(done));
}

void toggle(const window_shell::AppHandle& app) {
  const auto& shell = shell_of(app);
  // Being visible is not enough to hide: a palette without the keyboard on the active space is
  // presented again instead.
  if (visible(app) && shell.palette_panel->palette_window_is_key_on_active_space(app, label)) return hide(app);
  auto state = app.try_state<PaletteState>();
  if (!state || !app.window(label)) return;
  // Read before presenting, since afterwards the palette itself may have the keyboard.
  auto target = shell.applications->keyboard_focus_application();
  if (auto feed = app.try_state<ports::ClipboardFeed>()) feed->catch_up(app, 80ms);
  Size size;
  {
    std::lock_guard lock(state->mutex);
    state->target = std::move(target);
    // Set before presenting, so that a keyboard loss during the presentation already counts as an
    // early one. Clearing the presented size keeps a hide in that gap from comparing with the
    // previous showing.
    state->shown_at = std::chrono::steady_clock::now();
    state->keyboard_retaken = false;
    state->presented.reset();
    size = state->size;
  }
  window_shell::AppHandle(app).emit_to(label, "clipboard-palette-shown", nullptr);
  auto applied = shell.palette_panel->present_palette_window(app, label, size.width, size.height, minimum_size.width,
                                                             minimum_size.height);
  std::lock_guard lock(state->mutex);
  if (applied) {
    state->presented = Size{applied->first, applied->second};
  } else {
    std::fprintf(stderr, "Clipboard palette could not be shown: %s\n", applied.error().display().c_str());
    // With no showing time, later keyboard losses are ignored; the presented size is still empty,
    // so the next hide saves nothing.
    state->shown_at.reset();
  }
}

void hide(const window_shell::AppHandle& app) {
  if (!app.window(label)) return;
  std::optional<Size> presented;
  if (auto state = app.try_state<PaletteState>()) {
    std::lock_guard lock(state->mutex);
    state->shown_at.reset();
    // Taking the value out means a second hide finds none and does not measure or save again.
    presented = std::exchange(state->presented, std::nullopt);
  }
  if (presented) {
    // Measured without the lock: the work goes to the main thread, where the keyboard-loss handler
    // takes the same mutex, and each could wait for the other.
    if (auto now = inner_size(app)) {
      if (auto size = resized(*presented, *now)) {
        if (auto state = app.try_state<PaletteState>()) {
          std::lock_guard lock(state->mutex);
          state->size = *size;
        }
        save_size(app, *size);
      }
    }
  }
  if (!visible(app)) return;
  window_shell::AppHandle(app).emit_to(label, "clipboard-palette-hidden", nullptr);
  app.run_on_main([app] { (void)app.set_visible(label, false); });
}

void respond_to_keyboard_loss(const window_shell::AppHandle& app) {
  auto state = app.try_state<PaletteState>();
  if (!state) return;
  bool retake = false;
  {
    std::lock_guard lock(state->mutex);
    // Hide clears this time first, so a loss that follows from hiding ends here.
    if (!state->shown_at) return;
    // A first loss 200 ms after the showing retakes the keyboard; a second at 300 ms, or a first
    // at 600 ms, hides the palette.
    retake = std::chrono::steady_clock::now() - *state->shown_at <= 500ms && !state->keyboard_retaken;
    if (retake) state->keyboard_retaken = true;
  }
  if (!retake) return hide(app);
  // A separate task: the window manager is still busy with the focus change that told us.
  (void)app.loop().post([app] {
    // Checked again because the palette may have been hidden before this task runs.
    if (visible(app)) (void)shell_of(app).palette_panel->retake_palette_keyboard(app, label);
  });
}

std::optional<platform::ForegroundApplication> paste_target(const window_shell::AppHandle& app) {
  auto state = app.try_state<PaletteState>();
  if (!state) return std::nullopt;
  std::lock_guard lock(state->mutex);
  // Hide leaves the target in place, so a paste can hide the palette first and still learn where
  // to go.
  return state->target;
}

std::expected<void, std::string> clipboard_palette_dismiss(const window_shell::AppHandle& app,
                                                           const std::string& window) {
  if (window != label) return std::unexpected(std::string("Expected the clipboard palette."));
  hide(app);
  return {};
}

}  // namespace quorbit::desktop::clipboard_palette
