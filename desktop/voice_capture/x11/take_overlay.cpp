// The voice take's overlay on X11: the pointer (voice_pointer.h), the HUD (hud.h), the
// area-selection input (input.h) and the native side of the overlay page's window, which
// the take uses only where no HUD could be made. See take_overlay.h.
//
//   | operation                      | how                                                  |
//   |--------------------------------|------------------------------------------------------|
//   | voice_pointer                  | XQueryPointer and XInput2 raw counts, own connection |
//   | prepare_voice_input            | opens the pointer, builds the input windows' pool    |
//   | begin_voice_input              | refuses a button held from before; maps the pool     |
//   | finish_voice_input             | ends the input once every button is up               |
//   | prepare_voice_hud              | the HUD window; false (and a line) without a display |
//   | present_voice_hud              | through the mailbox to the main thread               |
//   | configure/reveal/conceal       | the overlay page's window: click-through, above all, |
//   |   _voice_overlay(_content)     | over the display; its opacity                        |
#include "desktop/voice_capture/x11/take_overlay.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <limits>

#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/x11/x11_display.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/voice_routing.h"
#include "desktop/voice_capture/x11/hud.h"
#include "desktop/voice_capture/x11/input.h"
#include "desktop/voice_capture/x11/voice_pointer.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::desktop::voice_capture::x11 {

using core::geometry::Rect;
using platform::loop_ended_sentence;
using platform::MainThreadToken;
using platform::on_main;
using platform::PlatformError;
using platform::PointerSample;
using platform::post_to_main;
using platform::Result;
using platform::VoiceAreaInput;
namespace {

using window_shell::GtkBackend;

voice_hud::Mailbox& hud_mailbox() {
  static voice_hud::Mailbox mailbox(
      [](const std::optional<core::voice_gesture::HudFrame>& frame) { voice_hud::draw(frame); });
  return mailbox;
}

Result<GtkWindow*> overlay_window(const window_shell::AppHandle& app, std::string_view label) {
  auto* gtk = app.backend().gtk();
  GtkWindow* window = gtk ? gtk->native_window(label) : nullptr;
  if (!window) return std::unexpected(PlatformError::capture("Overlay closed."));
  if (!gtk_widget_get_realized(GTK_WIDGET(window))) gtk_widget_realize(GTK_WIDGET(window));
  if (!gtk_widget_get_window(GTK_WIDGET(window)))
    return std::unexpected(PlatformError::capture("Overlay unavailable."));
  return window;
}

}  // namespace

TakeOverlay::TakeOverlay(platform::linux_platform::LinuxSession& session) {
  session.keep_out_of_voice_captures([] { return voice_hud::window_ids(); });
}

TakeOverlay::~TakeOverlay() = default;

VoicePointer* TakeOverlay::pointer_source() {
  std::call_once(pointer_once_, [this] { pointer_ = VoicePointer::open(); });
  return pointer_.get();
}

PointerSample TakeOverlay::voice_pointer() {
  auto* pointer = pointer_source();
  if (!pointer) {
    constexpr double nowhere = std::numeric_limits<double>::quiet_NaN();  // the gesture ignores it
    return PointerSample{nowhere, nowhere, 0, false};
  }
  return pointer->sample(platform::x11::window_scale());
}

Result<> TakeOverlay::prepare_voice_input(const window_shell::AppHandle& app) {
  (void)pointer_source();
  return on_main(app, [](MainThreadToken) { return voice_input::prepare(); });
}

Result<> TakeOverlay::begin_voice_input(const window_shell::AppHandle& app, std::string_view label) {
  auto* pointer = pointer_source();
  bool held = pointer && pointer->button_held_from_before();
  std::string take_id(label);
  return on_main(app, [&](MainThreadToken) {
    return voice_input::begin(take_id, held, [app](const std::string& take, bool down, bool up, double x, double y) {
      if (auto input = app.try_state<VoiceAreaInput>()) input->rectangle_pointer(app, take, down, up, x, y);
    });
  });
}

std::future<bool> TakeOverlay::finish_voice_input(const window_shell::AppHandle& app, std::string_view label) {
  std::promise<bool> done;
  std::future<bool> answer = done.get_future();
  if (app.is_main_thread()) {
    voice_input::finish(std::string(label), std::move(done));
    return answer;
  }
  // The promise rides in a shared slot: a refused post leaves it here to be answered.
  auto slot = std::make_shared<std::optional<std::promise<bool>>>(std::move(done));
  bool posted = app.loop().post([slot, take_id = std::string(label)] {
    if (*slot) voice_input::finish(take_id, std::move(**slot));
    slot->reset();
  });
  if (!posted) {
    std::fprintf(stderr, "Could not release selection input: %s\n", std::string(loop_ended_sentence).c_str());
    if (*slot) (*slot)->set_value(false);
  }
  return answer;
}

bool TakeOverlay::prepare_voice_hud(const window_shell::AppHandle& app) {
  auto made = on_main(app, [](MainThreadToken) -> Result<bool> { return voice_hud::prepare(); });
  if (made && *made) return true;
  std::string why = made ? "No display is available." : made.error().display();
  std::fprintf(stderr, "Voice HUD unavailable, using the overlay page: %s\n", why.c_str());
  return false;
}

void TakeOverlay::present_voice_hud(const window_shell::AppHandle& app,
                                    const std::optional<core::voice_gesture::HudFrame>& frame) {
  hud_mailbox().present(frame, app.is_main_thread(),
                        [app](std::function<void()> drain) { return app.loop().post(std::move(drain)); });
}

Result<> TakeOverlay::configure_voice_overlay(const window_shell::AppHandle& app, std::string_view label,
                                              const Rect& area) {
  conceal_voice_overlay_content(app, label);
  return on_main(app, [&](MainThreadToken) -> Result<> {
    auto window = overlay_window(app, label);
    if (!window) return std::unexpected(window.error());
    GtkWidget* widget = GTK_WIDGET(*window);
    gtk_window_set_decorated(*window, FALSE);
    gtk_window_set_skip_taskbar_hint(*window, TRUE);
    gtk_window_set_skip_pager_hint(*window, TRUE);
    gtk_window_set_accept_focus(*window, FALSE);
    gtk_window_set_keep_above(*window, TRUE);
    gdk_window_set_override_redirect(gtk_widget_get_window(widget), TRUE);
    gtk_window_move(*window, int(area.x), int(area.y));
    gtk_window_resize(*window, std::max(1, int(area.width)), std::max(1, int(area.height)));
    cairo_region_t* empty = cairo_region_create();  // clicks pass through to what lies below
    gtk_widget_input_shape_combine_region(widget, empty);
    cairo_region_destroy(empty);
    gtk_widget_show(widget);
    return {};
  });
}

Result<> TakeOverlay::reveal_voice_overlay_content(const window_shell::AppHandle& app, std::string_view label) {
  return on_main(app, [&](MainThreadToken) -> Result<> {
    auto window = overlay_window(app, label);
    if (!window) return std::unexpected(window.error());
    gtk_widget_set_opacity(GTK_WIDGET(*window), 1);
    return {};
  });
}

void TakeOverlay::conceal_voice_overlay_content(const window_shell::AppHandle& app, std::string_view label) {
  post_to_main(app, [app, name = std::string(label)](MainThreadToken) {
    if (auto window = overlay_window(app, name)) gtk_widget_set_opacity(GTK_WIDGET(*window), 0);
  });
}

}  // namespace quorbit::desktop::voice_capture::x11
