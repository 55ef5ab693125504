// The colour picker (see color_picker.h).
#include "desktop/color_picker/color_picker.h"

#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "desktop/feedback/feedback.h"
#include "desktop/files/export_files.h"
#include "desktop/library_service/enrichment.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/color_picker_panel.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/cards.h"
#include "desktop/records/capture_context.h"
#include "desktop/records/capture_sources.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::color_picker {
namespace {

using Clock = std::chrono::steady_clock;

// Answered when the app holds no ColorPickerState. A message for a session that has ended or been
// replaced gets kClosed instead.
constexpr std::string_view kUnavailable = ports::color_picker_unavailable;
constexpr std::string_view kClosed = "This color picker has closed.";
constexpr std::string_view kNotPicker = "This window is not a color picker.";
constexpr std::string_view kUrl = "index.html?surface=color-picker";

const platform::Shell& shell_of(const window_shell::AppHandle& app) { return app.state<platform::Shell>(); }

// Null when the app has no picker state, so callers test it before use; watch_for_ready reads it
// unchecked first because begin has already made that test.
std::shared_ptr<ColorPickerState> state_of(const window_shell::AppHandle& app) {
  return app.try_state<ColorPickerState>();
}

window_shell::WindowSpec picker_spec(std::string label) {
  window_shell::WindowSpec spec;
  spec.label = std::move(label);
  spec.url = std::string(kUrl);
  spec.title = "Pick a color";
  // Created hidden: the window appears once its page reports ready (picker_ready), so the user
  // does not see an undrawn page.
  spec.visible = false;
  spec.decorations = false;
  spec.skip_taskbar = true;
  spec.always_on_top = true;
  return spec;
}

// All or nothing: a window that cannot be prepared is destroyed again. prewarm and begin take the
// mere existence of a window labelled kKeptLabel as proof of a prepared panel, so a half-built one
// must not stay behind.
std::expected<void, std::string> build_kept(const window_shell::AppHandle& app) {
  if (auto made = app.create_window(picker_spec(std::string(kKeptLabel))); !made)
    return std::unexpected(made.error().message);
  if (auto prepared = shell_of(app).color_picker_panel->prepare_color_picker(app, kKeptLabel); !prepared) {
    (void)app.destroy(kKeptLabel);
    return std::unexpected(prepared.error().display());
  }
  return {};
}

// What freeze gathers before a session exists; begin moves or copies it into the PickerSession.
struct Frozen {
  std::shared_ptr<const PickerImage> image;
  core::geometry::Rect frame;
  records::SourceContext source;
  std::string captured_at;
};

// The display under the pointer, frozen. Blocks: the capture waits for the X server.
std::expected<Frozen, std::string> freeze(const window_shell::AppHandle& app) {
  const auto& shell = shell_of(app);
  auto shot = shell.color_picker_panel->capture_color_picker(app);
  if (!shot) return std::unexpected(shot.error().display());
  if (!shot->rect) return std::unexpected(std::string("The active display bounds are unavailable."));
  // The time and the sources are read right after the capture and before this pick's window is
  // built or staged, so they describe the same moment as the picture.
  Frozen out{nullptr, *shot->rect, {}, library_service::now()};
  out.source = shell.screen_reading->capture_source_snapshot(*shot->rect);
  auto image = std::make_shared<PickerImage>();
  if (shot->pixels) {
    // Shared, not copied: a 4K display is 33 MB that the picker would wait for.
    *image = PickerImage{shot->pixels->width, shot->pixels->height, {}, shot->pixels};
  } else {
    // Without raw pixels the capture carries a PNG. The decoded bytes are then owned by the
    // image's own `rgba`, and `shared` stays null.
    auto decoded = export_files::decode_png_pixels(shot->png);
    if (!decoded) return std::unexpected(decoded.error());
    *image = PickerImage{decoded->width, decoded->height, std::move(decoded->pixels), nullptr};
  }
  // sample() indexes the bytes after checking just x and y, so the buffer must be exactly width ×
  // height × 4 here. The size_t comes first to keep the product out of 32-bit arithmetic; 3840 ×
  // 2160 gives 33,177,600 bytes. Zero sides are refused because pixel_rect divides by them.
  if (image->width == 0 || image->height == 0 || image->width != shot->width || image->height != shot->height ||
      image->bytes().size() != std::size_t{image->width} * image->height * 4)
    return std::unexpected(std::string("The color picker screenshot dimensions are invalid."));
  out.image = std::move(image);
  return out;
}

// Starts one detached thread per successful begin. It carries the generation by value, so when it
// wakes after the pick has ended, or during a later one, it finds no match and does nothing.
void watch_for_ready(const window_shell::AppHandle& app, std::uint64_t generation) {
  auto limit = state_of(app)->ready_limit;
  std::thread([app, generation, limit] {
    window_shell::app_clock(app)->sleep_for(limit);
    auto state = state_of(app);
    if (!state) return;
    std::optional<std::pair<std::string, bool>> late;  // label, kept
    {
      // The label and the kept flag are copied out and the lock is dropped before end() runs,
      // because end() takes the same non-recursive mutex and would otherwise deadlock.
      std::lock_guard lock(state->mutex);
      if (state->session && state->session->generation == generation && !state->session->ready_at)
        late.emplace(state->session->label, state->session->kept);
    }
    if (!late) return;
    std::fputs("The color picker page did not draw in time; closing the picker.\n", stderr);
    end(app, late->first, generation);
    if (late->second) (void)app.destroy(late->first);
  }).detach();
}

// A copy of what the finish needs, when the session is this window's and generation's.
std::expected<PickerSession, std::string> session_for(ColorPickerState& state, const std::string& window,
                                                      std::optional<std::uint64_t> generation) {
  // The copy shares the image pointer, so the pixels stay alive for the caller even if end() drops
  // the session meanwhile. An absent generation matches whichever pick runs in that window.
  std::lock_guard lock(state.mutex);
  if (!state.session || state.session->label != window || (generation && *generation != state.session->generation))
    return std::unexpected(std::string(kClosed));
  return *state.session;
}

}  // namespace

bool is_picker_window(std::string_view label) {
  // "color-picker-" is 13 characters long, so the size test demands something after the dash:
  // "color-picker-" alone is refused, "color-picker-1a" is accepted.
  return label == kKeptLabel || (label.size() > 13 && label.starts_with("color-picker-"));
}

std::expected<Sample, std::string> sample(const PickerImage& image, std::uint32_t x, std::uint32_t y) {
  if (x >= image.width || y >= image.height)
    return std::unexpected(std::string("The selected pixel is outside the screenshot."));
  // Rows follow each other without padding, 4 bytes per pixel. In an image 100 wide, x = 2, y = 3
  // gives (3 × 100 + 2) × 4 = 1208, the red byte; green and blue follow.
  std::size_t at = (std::size_t{y} * image.width + x) * 4;
  const auto bytes = image.bytes();
  Sample s{"", bytes[at], bytes[at + 1], bytes[at + 2]};
  // Two digits per channel, padded with a zero: 5, 160, 255 becomes "#05A0FF".
  s.hex = fmt::format("#{:02X}{:02X}{:02X}", s.r, s.g, s.b);
  return s;
}

core::geometry::Rect pixel_rect(const core::geometry::Rect& frame, std::uint32_t width, std::uint32_t height,
                                std::uint32_t x, std::uint32_t y) {
  // The capture can have more pixels than the display has points. A frame at x = 100, 1920 wide,
  // with an image 3840 wide gives w = 0.5, so pixel x = 10 starts at 105. Both sides of the image
  // must be above 0.
  double w = frame.width / width, h = frame.height / height;
  return core::geometry::Rect{frame.x + x * w, frame.y + y * h, w, h};
}

void prewarm(const window_shell::AppHandle& app) {
  // Nothing to do where windows are made per pick, or when the panel already exists. If building
  // fails here, begin tries again at the first pick.
  if (!shell_of(app).capabilities.kept_color_picker || app.window(kKeptLabel)) return;
  if (auto built = build_kept(app); !built)
    std::fprintf(stderr, "Color picker window not prepared ahead: %s\n", built.error().c_str());
}

std::expected<void, std::string> ColorPickerState::begin(const window_shell::AppHandle& app) {
  // The qualified name reaches the free function; a plain begin(app) would find this member and
  // call itself for ever.
  return color_picker::begin(app);
}

// Order matters: claim `open`, freeze the display, make sure the kept panel exists, store the
// session, and then configure and stage the window. The call returns before anything is shown;
// picker_ready does the showing.
std::expected<void, std::string> begin(const window_shell::AppHandle& app) {
  auto state = state_of(app);
  if (!state) return std::unexpected(std::string(kUnavailable));
  // One exchange both tests and claims the flag, so of two simultaneous calls one goes on and the
  // other gets kAlreadyOpen.
  if (state->open.exchange(true)) return std::unexpected(std::string(kAlreadyOpen));
  // For failures before a session is stored: giving back `open` is enough, and without it later
  // picks would be refused.
  auto fail = [&](std::string sentence) {
    state->open.store(false, std::memory_order_release);
    return std::unexpected(std::move(sentence));
  };
  auto opened_at = Clock::now();
  // Frozen before this pick's window is built or staged, so the window cannot appear in its own
  // picture.
  auto frozen = freeze(app);
  if (!frozen) return fail(frozen.error());

  const auto& shell = shell_of(app);
  auto& panel = *shell.color_picker_panel;
  const bool kept = shell.capabilities.kept_color_picker;
  std::string label = kept ? std::string(kKeptLabel) : "color-picker-" + core::new_uuid();
  std::optional<platform::ActivationSnapshot> activation;
  if (kept && !app.window(label)) {
    // Taken before build_kept, since making a window can change which application is active. When
    // the panel already exists `activation` stays empty, and end() restores nothing through it.
    activation = panel.activation_snapshot(app);
    if (auto built = build_kept(app); !built) return fail(built.error());
  }
  // fetch_add returns the old value, hence the + 1: the counter starts at 0 and the first pick
  // gets 1.
  std::uint64_t generation = state->last_generation.fetch_add(1) + 1;
  {
    std::lock_guard lock(state->mutex);
    // Stored before the window is created or configured, because the page's calls and the window's
    // events look the session up and may come as soon as the window exists.
    state->session = PickerSession{label,
                                   std::move(frozen->source),
                                   frozen->captured_at,
                                   opened_at,
                                   std::nullopt,
                                   frozen->image,
                                   generation,
                                   frozen->frame,
                                   activation,
                                   kept,
                                   false};
  }
  // From here on a session exists, so a failure goes through end(), which removes it, hides or
  // closes the window and brings back the recorded application.
  auto failed = [&](std::string sentence) {
    end(app, label, generation);
    state->open.store(false, std::memory_order_release);
    return std::unexpected(std::move(sentence));
  };
  if (!kept)
    if (auto made = app.create_window(picker_spec(label)); !made) return failed(made.error().message);
  if (auto configured = panel.configure_color_picker(app, label, frozen->frame); !configured)
    return failed(configured.error().display());
  if (kept) {
    // The event follows a successful staging, so the page of the reused panel starts fetching the
    // new generation's picture when the panel is ready for it.
    if (auto staged = panel.stage_color_picker(app, label); !staged) return failed(staged.error().display());
    window_shell::AppHandle(app).emit_to(label, "color-picker-open", generation);
  }
  // Started last, so a begin that failed leaves no timer; the limit counts from here, not from the
  // start of the capture.
  watch_for_ready(app, generation);
  return {};
}

// Whichever call takes the session out under the lock does the window work. A second call for the
// same pick finds none and at most asks a leftover one-off window to close, so cancel, finish, the
// timer and a focus loss may overlap.
void end(const window_shell::AppHandle& app, const std::string& label, std::optional<std::uint64_t> generation) {
  auto state = state_of(app);
  if (!state) return;
  std::optional<PickerSession> ended;
  {
    std::lock_guard lock(state->mutex);
    if (state->session && state->session->label == label &&
        (!generation || *generation == state->session->generation)) {
      ended = std::move(state->session);
      // A moved-from optional still counts as holding a value, so without the reset the ended pick
      // would go on matching its label and generation.
      state->session.reset();
    }
  }
  if (!ended) {
    if (label != kKeptLabel && app.window(label)) (void)app.request_close(label);  // a stale one-off window
    return;
  }
  state->open.store(false, std::memory_order_release);
  auto& panel = *shell_of(app).color_picker_panel;
  if (ended->kept) {
    panel.hide_color_picker(app, label);
    window_shell::AppHandle(app).emit_to(label, "color-picker-closed", ended->generation);
  } else {
    (void)app.request_close(label);
  }
  // Last, once the picker has been hidden or asked to close, so that the application brought back
  // does not compete with it.
  if (ended->activation) panel.restore_activation(app, *ended->activation);
}

bool handle_close(const window_shell::AppHandle& app, window_shell::WindowEvent& event) {
  // The result says whose window it was, not whether anything was done: an ignored event of a
  // picker window still returns true.
  if (!is_picker_window(event.label)) return false;
  auto state = state_of(app);
  if (!state) return true;
  using Kind = window_shell::WindowEvent::Kind;
  // The window is already gone, so the session is cleared directly; end() would ask that window to
  // hide or close. After a normal end there is no matching session left and this changes nothing.
  if (event.kind == Kind::destroyed) {
    std::lock_guard lock(state->mutex);
    if (state->session && state->session->label == event.label) {
      state->session.reset();
      state->open.store(false, std::memory_order_release);
    }
  } else if (event.kind == Kind::unfocused && event.label == kKeptLabel) {
    std::optional<std::uint64_t> generation;
    bool represent = false;
    {
      std::lock_guard lock(state->mutex);
      // Before the page is ready the panel has not been presented, so losing focus then says
      // nothing about the user and is ignored.
      if (!state->session || state->session->label != event.label || !state->session->ready_at) return true;
      generation = state->session->generation;
      // One second chance per pick: a loss 200 ms after ready presents the panel again, but
      // another at 300 ms, or a first one at 600 ms, ends the pick.
      if (Clock::now() - *state->session->ready_at <= std::chrono::milliseconds(500) && !state->session->refocused) {
        state->session->refocused = true;
        represent = true;
      }
    }
    if (!represent) {
      end(app, event.label, generation);
      return true;
    }
    // Keyboard lost right after showing (the window manager's own focus dance): present
    // once more, on the main loop's next turn, if the pick is still the same.
    platform::post_to_main(app, [app, generation](platform::MainThreadToken) {
      auto s = state_of(app);
      if (!s) return;
      {
        std::lock_guard lock(s->mutex);
        // The pick may have ended or been replaced while this task waited in the queue; presenting
        // then would show a panel nobody asked for.
        if (!s->session || s->session->generation != generation) return;
      }
      (void)shell_of(app).color_picker_panel->present_color_picker(app, kKeptLabel);
    });
  }
  return true;
}

std::expected<core::json::Value, std::string> get_color_picker(const window_shell::AppHandle& app,
                                                               const std::string& window) {
  auto state = state_of(app);
  if (!state) return std::unexpected(std::string(kUnavailable));
  std::uint64_t generation = 0;
  std::uint32_t width = 0, height = 0;
  core::geometry::Rect frame;
  {
    std::lock_guard lock(state->mutex);
    // JSON null, not an error: a kept panel prepared ahead may load its page and ask while no pick
    // is running.
    if (!state->session || state->session->label != window) return core::json::Value(nullptr);
    generation = state->session->generation;
    width = state->session->image->width;
    height = state->session->image->height;
    frame = state->session->display_frame;
  }
  core::json::Value info = core::json::Value::object();
  info["generation"] = generation;
  info["width"] = width;
  info["height"] = height;
  // Asked after the lock is released, using the copied frame; the page gets null when the pointer
  // position is not available.
  auto pointer = shell_of(app).color_picker_panel->color_picker_pointer(app, frame);
  info["pointer"] = pointer ? core::json::Value({{"x", pointer->x}, {"y", pointer->y}}) : core::json::Value(nullptr);
  return info;
}

std::expected<dispatch::Bytes, std::string> get_color_picker_pixels(const window_shell::AppHandle& app,
                                                                    const std::string& window,
                                                                    std::uint64_t generation) {
  auto state = state_of(app);
  if (!state) return std::unexpected(std::string(kUnavailable));
  auto session = session_for(*state, window, generation);
  if (!session) return std::unexpected(session.error());
  // Read without the lock: the session copy keeps the image alive and its pixels do not change.
  // The page receives bare RGBA bytes and needs the width and height from get_color_picker to lay
  // them out.
  const auto rgba = session->image->bytes();
  return dispatch::Bytes{std::string(rgba.begin(), rgba.end())};
}

std::expected<void, std::string> picker_ready(const window_shell::AppHandle& app, const std::string& window,
                                              std::optional<std::uint64_t> generation) {
  auto state = state_of(app);
  if (!state) return std::unexpected(std::string(kUnavailable));
  bool kept = false;
  {
    std::lock_guard lock(state->mutex);
    auto& session = state->session;
    if (!session || session->label != window || (generation && *generation != session->generation))
      return std::unexpected(std::string(kClosed));
    // Going on would move ready_at, and with it the 500 ms focus allowance, and present the window
    // a second time.
    if (session->ready_at) return {};  // a repeated ready
    // Set before the window is shown, so the timer leaves this pick alone and a focus loss during
    // the showing is already judged by handle_close.
    session->ready_at = Clock::now();
    kept = session->kept;
  }
  if (kept) {
    if (auto shown = shell_of(app).color_picker_panel->present_color_picker(app, window); !shown)
      return std::unexpected(shown.error().display());
    return {};
  }
  if (auto shown = app.set_visible(window, true); !shown) return std::unexpected(shown.error().message);
  if (auto focused = app.focus(window); !focused) return std::unexpected(focused.error().message);
  return {};
}

std::expected<void, std::string> cancel_color_picker(const window_shell::AppHandle& app, const std::string& window,
                                                     std::optional<std::uint64_t> generation) {
  // Needed because end() asks a window without a matching session to close; with another window's
  // label it would close that window.
  if (!is_picker_window(window)) return std::unexpected(std::string(kNotPicker));
  end(app, window, generation);
  return {};
}

std::expected<void, std::string> finish_color_picker(const window_shell::AppHandle& app, const std::string& window,
                                                     std::optional<std::uint64_t> generation, std::uint32_t x,
                                                     std::uint32_t y) {
  auto state = state_of(app);
  if (!state) return std::unexpected(std::string(kUnavailable));
  // Reported as success, since the first click is already being handled. The guard below is
  // declared after this return, so the second click does not clear the first one's flag.
  if (state->finishing.exchange(true)) return {};  // a second click while the first finishes
  struct Clear {
    ColorPickerState& s;
    ~Clear() { s.finishing.store(false, std::memory_order_release); }
  } clear{*state};

  auto session = session_for(*state, window, generation);
  if (!session) return std::unexpected(session.error());
  // A pixel outside the image returns here, before end(), so the pick stays open and the user can
  // click again.
  auto picked = sample(*session->image, x, y);
  if (!picked) return std::unexpected(picked.error());
  auto rect = pixel_rect(session->display_frame, session->image->width, session->image->height, x, y);
  // Ended before the saving, so the picker does not stay up while the item is stored. What follows
  // works on the local session copy, which end() does not touch.
  end(app, window, session->generation);

  std::string id = core::new_uuid();
  // Narrows what was on the whole display to the sources for the picked pixel's rectangle.
  auto sources = records::select_sources(session->source.sources, rect);
  auto context = records::library_context("color", session->captured_at, sources, "", rect);
  // A failed save is reported, but the sound and the card still follow.
  if (auto saved = library_service::save_color(app, id, picked->hex, context, ""); !saved)
    library_service::report_save_error(app, saved.error());
  feedback::play(app, platform::feedback::Sound::Copy);
  auto cards = app.try_state<ports::CardShow>();
  if (!cards) return std::unexpected(std::string(ports::previews_unavailable));
  if (auto shown = cards->show_color(app, id, picked->hex, picked->r, picked->g, picked->b); !shown)
    return std::unexpected(shown.error());
  // The fuller source lookup runs after the card is shown, so the user does not wait for it. The
  // lambda holds copies because this function's locals are gone by the time it may run.
  library_service::enrich_capture_in_background(
      app, id, context, [app, source = session->source, rect, captured_at = session->captured_at] {
        auto enriched = shell_of(app).screen_reading->enrich_capture_sources_after_preview(source, rect);
        // The sources are chosen again for the same pixel, as the enriched list may give a
        // different choice; the original capture time is kept.
        auto chosen = records::select_sources(enriched.sources, rect);
        std::vector<std::string> no_labels;
        return std::pair{records::library_context("color", captured_at, chosen, "", rect), no_labels};
      });
  return {};
}

}  // namespace quorbit::desktop::color_picker
