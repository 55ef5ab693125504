// Shared native side of preview windows. See web_cards.h.
#include "desktop/platform/web_cards.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <thread>

#include "core/annotation/frames.h"
#include "core/tasks/tasks.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::platform::web_cards {

using core::geometry::Rect;

Result<> dismiss_web_card(const desktop::window_shell::AppHandle& app, std::string_view label) {
  if (!app.window(label)) return std::unexpected(PlatformError::native(std::string(window_closed_sentence)));
  desktop::window_shell::AppHandle(app).emit_to(label, "preview-leave", nullptr);
  (void)core::blocking_pool().post([app, label = std::string(label)] {
    // The wait runs on the blocking pool, so neither the caller nor the main thread is held up.
    // The task owns its copy of the label because the caller's view may be gone by then.
    desktop::window_shell::app_clock(app)->sleep_for(leave_delay);
    (void)app.run_on_main([app, label] {
      // Looked up again because the window may have closed during the delay. The caller already
      // has its success by now, so a failed close is dropped.
      if (app.window(label)) (void)app.request_close(label);
    });
  });
  return {};
}

std::uint32_t capacity(const Rect& screen, const Rect& visible) {
  // In y-down coordinates: the top keeps 110 points under the screen's top edge, the
  // bottom 128 above its bottom edge.
  double top = std::max(visible.y, screen.y + 110);
  double bottom = std::min(visible.y + visible.height, screen.y + screen.height - 128);
  // With screen and visible frame both 1440 × 900 at the origin, top is 110 and bottom 772,
  // leaving a height of 662. On a very short screen bottom falls above top, and the height becomes
  // 0 instead of negative.
  core::preview::QuickPreviewStack stack{
      Rect::of(visible.x, top, std::fabs(visible.width), std::max(bottom - top, 0.0))};
  return stack.capacity(240, 160);
}

std::string screenshot_file_name(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  // strftime's %Y-%m-%d and %H.%M.%S are the same in every locale: ASCII digits, 24 h.
  std::strftime(text, sizeof text, "Quorbit %Y-%m-%d at %H.%M.%S.png", &local);
  // The name resolves to whole seconds, so two calls within the same second return the same name.
  return text;
}

Rect pinned_frame(const Rect& visible, double width, double height, std::uint32_t cascade) {
  double w = std::max(width, 1.0), h = std::max(height, 1.0);
  double limit_w = std::min(std::fabs(visible.width) * 0.48, 560.0);
  double limit_h = std::min(std::fabs(visible.height) * 0.48, 420.0);
  // One factor for both sides keeps the proportions, and it also enlarges small images. In a 1440
  // × 900 frame the limits are 560 × 420, so 1000 × 500 scales by 0.56 to 560 × 280.
  double scale = std::min(limit_w / w, limit_h / h);
  double fw = w * scale, fh = h * scale;
  double longer = std::max(fw, fh);
  if (longer < 240) {
    double up = 240 / std::max(longer, 1e-9);
    fw *= up;
    fh *= up;
  }
  // Applied after the enlargement, so on a small display the limits win over the 240 minimum.
  fw = std::min(fw, limit_w);
  fh = std::min(fh, limit_h);
  // The steps wrap after eight pins: index 7 is shifted by 168 points, and index 8 lands on index
  // 0's place again.
  double offset = double(cascade % 8) * 24;
  double x = visible.x + visible.width - fw - 18 - offset;
  double y = visible.y + 18 + offset;
  return Rect::of(x, y, fw, fh);
}

std::pair<double, double> pin_minimum(double width, double height) {
  // The floors prevent a division by zero and keep a sliver from getting almost no width: 1 × 1000
  // counts as 0.05 and gives 9 × 180, while 400 × 200 gives 180 × 90.
  double aspect = std::max(width / std::max(height, 1.0), 0.05);
  if (aspect < 1) return {180 * aspect, 180};
  return {180, 180 / aspect};
}

PreviewDisplay headless_display() { return {"display:1", "Display 1", true}; }

}  // namespace quorbit::platform::web_cards
