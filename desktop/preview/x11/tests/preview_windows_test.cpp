// Preview and pinned windows on a private X server: their window-manager hints, the
// pinned frame and its resize, the displays and capacity; the quick preview's scale rule.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>

#include "desktop/app/linux_platform.h"
#include "desktop/platform/web_cards.h"
#include "desktop/preview/x11/preview_keys.h"
#include "tests/support/gtk_harness.h"

namespace quorbit::desktop::testing {
namespace {

using platform::LinuxPlatform;
namespace lp = desktop::preview::x11;

// The checks run in the `until` callback, on the two windows that the callback given to `run`
// creates under the same labels. That lambda returns bool, so gtest's ASSERT macros, which return
// nothing, cannot be used in it: after a failed EXPECT the later lines still run.
TEST(LinuxPreview, CardsAndPinsGetTheirHintsFramesAndResizes) {
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", "<script>report(true)</script>");
  h.until = [&](const window_shell::AppHandle& app) {
    EXPECT_TRUE(linux.preview_cards->configure_card(app, "preview-a", 0, 0, 300, 200));
    GtkWindow* card = h.backend->native_window("preview-a");
    EXPECT_FALSE(gtk_window_get_accept_focus(card));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(card));
    EXPECT_FALSE(gtk_window_get_decorated(card));

    EXPECT_TRUE(linux.preview_cards->configure_card(app, "pinned-b", 1, 9, 3000, 2000));
    GtkWindow* pin = h.backend->native_window("pinned-b");
    int w = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(pin, &w, &height);
    GdkRectangle work;
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &work);
    // The expected frame comes from the work area just read and the same 3000, 2000 and 9 given to
    // configure_card, so the check holds whatever size the test's screen has.
    auto expected = platform::web_cards::pinned_frame(core::geometry::Rect::of(work.x, work.y, work.width, work.height),
                                                      3000, 2000, 9);
    // GTK reports whole pixels, hence the tolerance of one.
    EXPECT_NEAR(w, expected.width, 1);
    EXPECT_NEAR(height, expected.height, 1);

    // Grows the pin first, so that w1 is a width the shrink below must fall under.
    EXPECT_TRUE(linux.preview_cards->resize_pin(app, "pinned-b", 3000, 2000, 1000));
    int w1 = 0, h1 = 0;
    gtk_window_get_size(pin, &w1, &h1);
    EXPECT_TRUE(linux.preview_cards->resize_pin(app, "pinned-b", 3000, 2000, -1e6));  // clamped like -1000
    gtk_window_get_size(pin, &w, &height);
    gtk_window_get_position(pin, &x, &y);
    EXPECT_GE(w, 179);  // the longer side stops at 180
    EXPECT_LT(w, w1);
    // No window was created as "gone", so the resize must answer with an error.
    EXPECT_EQ(linux.preview_cards->resize_pin(app, "gone", 1, 1, 1).error().display(),
              "The screenshot window has closed.");

    auto displays = linux.preview_cards->preview_displays(app);
    EXPECT_TRUE(displays && displays->size() == 1 && displays->front().id.starts_with("display:"));
    auto capacity = linux.preview_cards->preview_capacity(app);
    EXPECT_TRUE(capacity && *capacity >= 1);
    return true;
  };
  h.run([](const window_shell::AppHandle& app) {
    // ASSERT_TRUE leaves only this lambda, not the test.
    for (const char* label : {"preview-a", "pinned-b"})
      ASSERT_TRUE(app.create_window({.label = label, .visible = false, .focusable = false}));
  });
}

TEST(LinuxPreview, TheQuickPreviewPanelFollowsTheScaleRule) {
  // 100 × 50 on a 1440 × 875 work area: s = 11.568, a 1180.8 × 602.4 panel.
  auto [w, hgt] = lp::panel_size(100, 50, 1440, 875);
  // 100 × 11.568 = 1156.8 and 50 × 11.568 = 578.4; the panel is 24 larger each way.
  EXPECT_NEAR(w, 1180.8, 1e-9);
  EXPECT_NEAR(hgt, 602.4, 1e-9);
}

}  // namespace
}  // namespace quorbit::desktop::testing
