// The tray interface's default bodies and the tray glyph. See tray.h.
#include "desktop/platform/tray.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorbit::platform {

namespace {

constexpr std::uint32_t icon_edge = 48;
using IconPixels = std::array<std::uint8_t, icon_edge * icon_edge * 4>;

// The tray glyph: a rounded square whose top-right corner piece is split off by a
// diagonal gap; in the update variant that piece is a round dot. Black on transparent,
// drawn once into static storage so the images can be lent out.
IconPixels draw_icon(bool update) {
  IconPixels pixels{};
  for (std::uint32_t y = 0; y < icon_edge; ++y) {
    for (std::uint32_t x = 0; x < icon_edge; ++x) {
      double px = x + 0.5, py = y + 0.5;
      auto inside_rounded = [&](double left, double top, double right, double bottom, double r) {
        double cx = std::clamp(px, left + r, right - r), cy = std::clamp(py, top + r, bottom - r);
        return std::hypot(px - cx, py - cy) <= r;
      };
      bool ink = inside_rounded(6, 6, 42, 42, 8);
      double diagonal = (px - 6) + (42 - py);  // distance along the top-right diagonal
      bool corner = diagonal > 56;
      bool gap = diagonal > 50 && diagonal <= 56;
      if (corner) ink = update ? std::hypot(px - 36, py - 12) <= 7 : ink;
      if (gap) ink = false;
      if (ink) pixels[(y * icon_edge + x) * 4 + 3] = 255;
    }
  }
  return pixels;
}

const IconPixels& icon(bool update) {
  static const IconPixels normal = draw_icon(false);
  static const IconPixels badge = draw_icon(true);
  return update ? badge : normal;
}

}  // namespace

StaticImage tray_glyph(bool update) { return {icon_edge, icon_edge, icon(update).data()}; }

// ---- default bodies ---------------------------------------------------------------------

std::chrono::milliseconds Tray::menu_capture_delay() { return std::chrono::milliseconds(0); }

// The headless shell has no tray, so there is no "main" icon to update.
void Tray::update_video_indicator(const desktop::window_shell::AppHandle&, std::string_view, std::string_view) {}

StaticImage Tray::tray_icon() { return tray_glyph(false); }
StaticImage Tray::tray_update_icon() { return tray_glyph(true); }
bool Tray::tray_menu_on_left_click() { return true; }

std::string Tray::tray_menu_label(std::string_view label, std::string_view binding_display) {
  return std::string(label) + "   " + std::string(binding_display);
}

std::string Tray::menu_text(std::string_view text) { return std::string(text); }
std::string Tray::tray_quit_accelerator() { return "CmdOrCtrl+Q"; }

}  // namespace quorbit::platform
