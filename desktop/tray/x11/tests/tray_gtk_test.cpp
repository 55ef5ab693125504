// The tray's platform work on a real X server and GTK: the update badge in the icon file,
// a failed capture from the menu reaching a page, the menu following the preview cards,
// clicks on the icon reaching its handler, the windows' icon choice reaching _NET_WM_ICON, and symbol images drawn from
// the icon theme.
//
// gtest before Xlib: Xlib's macros break gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "core/settings/changes.h"
#include "desktop/app/commands.h"
#include "desktop/app/linux_platform.h"
#include "desktop/app/symbol_images.h"
#include "desktop/app/tests/temp_folder.h"
#include "desktop/dispatch/dispatcher.h"
#include "desktop/platform/symbol_names.h"
#include "desktop/preview/preview.h"
#include "desktop/tray/tray.h"
#include "desktop/tray/x11/tests/panel.h"
#include "desktop/window_shell/gtk/gtk_tray.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/session_bus.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::tray {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using window_shell::GtkTray;

struct Rgba {
  int r, g, b, a;
};

Rgba pixel(GdkPixbuf* image, int x, int y) {
  const guchar* p =
      gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) + x * gdk_pixbuf_get_n_channels(image);
  return {p[0], p[1], p[2], gdk_pixbuf_get_has_alpha(image) ? p[3] : 255};
}

// One private session bus for the whole program: GIO keeps its first session connection
// for the life of the process.
test_support::PrivateBus& session_bus() {
  static test_support::PrivateBus bus;
  return bus;
}

struct TrayGtk : app::testing::TempFolder {
  void SetUp() override {
    TempFolder::SetUp();
    ASSERT_TRUE(session_bus().ok());
    setenv("DBUS_SESSION_BUS_ADDRESS", session_bus().address().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
};

TEST_F(TrayGtk, TheUpdateBadgeIsABlueDotInTheIconFileAndGoesAgain) {
  testing::GtkHarness harness;
  auto platform = std::make_shared<platform::LinuxPlatform>();
  harness.app->handle().manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  harness.run([&](const window_shell::AppHandle& app) {
    platform->session->handle_run_event(app, window_shell::RunEvent{window_shell::RunEvent::Kind::ready});
    auto glyph = platform->tray->tray_icon();
    std::string plain(reinterpret_cast<const char*>(glyph.pixels), std::size_t(glyph.width) * glyph.height * 4);
    window_shell::TraySpec spec;
    spec.icon = {glyph.width, glyph.height, plain};
    auto tray = GtkTray::create(app, spec);
    ASSERT_TRUE(tray);
    auto trays = std::make_shared<window_shell::Trays>();
    trays->add(*tray);
    app.manage(trays);
    auto first = (*tray)->icon_file();
    EXPECT_TRUE(first.filename().string().ends_with("-symbolic.png")) << first;
    EXPECT_EQ((fs::status(first.parent_path()).permissions() & fs::perms::all), fs::perms::owner_all);

    ASSERT_TRUE(platform->tray->mark_tray_update(platform::TrayIcon{"main"}, true));
    // Still a glyph the panel's colours ink; its dot stays blue.
    auto badged = (*tray)->icon_file();
    EXPECT_TRUE(badged.filename().string().ends_with("-symbolic.png")) << badged;
    EXPECT_FALSE(fs::exists(first));  // the old image goes
    GdkPixbuf* image = gdk_pixbuf_new_from_file(badged.c_str(), nullptr);
    ASSERT_NE(image, nullptr);
    auto dot = pixel(image, 36, 12);
    EXPECT_EQ(dot.r, 10);
    EXPECT_EQ(dot.g, 132);
    EXPECT_EQ(dot.b, 255);
    EXPECT_EQ(dot.a, 255);
    g_object_unref(image);

    // Without the badge, the glyph's own shape again: its alpha as drawn, no blue left.
    ASSERT_TRUE(platform->tray->mark_tray_update(platform::TrayIcon{"main"}, false));
    image = gdk_pixbuf_new_from_file((*tray)->icon_file().c_str(), nullptr);
    ASSERT_NE(image, nullptr);
    std::string alpha, drawn;
    for (int y = 0; y < gdk_pixbuf_get_height(image); ++y)
      for (int x = 0; x < gdk_pixbuf_get_width(image); ++x) {
        auto p = pixel(image, x, y);
        alpha.push_back(char(p.a));
        drawn.push_back(plain[std::size_t(y * glyph.width + x) * 4 + 3]);
      }
    g_object_unref(image);
    EXPECT_EQ(alpha, drawn);
    trays->clear();
    app.force_exit(0);
  });
}

// WCAG 2 relative luminance and contrast ratio of 8-bit sRGB colours.
double luminance(const std::array<double, 3>& c) {
  double l = 0;
  for (int i = 0; i < 3; ++i) {
    double v = c[std::size_t(i)] / 255;
    l += std::array{0.2126, 0.7152, 0.0722}[std::size_t(i)] *
         (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return l;
}
double contrast(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The mean colour, as the screen shows it, of the pixels of a tray icon that differ from
// the panel's colour; none while the icon shows nothing of its own.
std::optional<std::array<double, 3>> icon_ink(Window icon, unsigned long panel) {
  Display* d = XOpenDisplay(test_support::shared_x_server().display().c_str());
  if (!d) return std::nullopt;
  std::optional<std::array<double, 3>> ink;
  XWindowAttributes a{};
  Window child = 0;
  int x = 0, y = 0;
  if (XGetWindowAttributes(d, icon, &a) && a.map_state == IsViewable &&
      XTranslateCoordinates(d, icon, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
    if (XImage* image =
            XGetImage(d, DefaultRootWindow(d), x, y, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
      std::array<double, 3> sum{};
      int count = 0;
      for (int j = 0; j < a.height; ++j)
        for (int i = 0; i < a.width; ++i)
          if (auto p = XGetPixel(image, i, j) & 0xFFFFFF; p != panel) {
            for (int c = 0; c < 3; ++c) sum[std::size_t(c)] += double((p >> (16 - 8 * c)) & 0xFF);
            ++count;
          }
      if (count > 20) ink = std::array{sum[0] / count, sum[1] / count, sum[2] / count};
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return ink;
}

// The program's template glyph in an XEmbed tray (no StatusNotifierItem host on this
// bus) on a dark and on a light tint2 panel, under a compositor: what the screen shows of
// the icon stands out from the panel.
TEST_F(TrayGtk, TheIconReadsOnADarkAndOnALightPanel) {
  test_support::shared_x_server().start_compositor();
  for (auto [background, panel] : {std::pair{"#202020", 0x202020ul}, {"#e8e8e8", 0xe8e8e8ul}}) {
    SCOPED_TRACE(background);
    test_support::Tint2Panel tint2(test_support::shared_x_server(), {.background = background});
    testing::GtkHarness harness;
    auto platform = std::make_shared<platform::LinuxPlatform>();
    harness.app->handle().manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    std::shared_ptr<GtkTray> tray;  // ends on this thread, GTK's
    std::thread watcher;
    double ratio = 0;
    harness.run([&](const window_shell::AppHandle& app) {
      auto glyph = platform->tray->tray_icon();
      window_shell::TraySpec spec;
      spec.icon = {
          glyph.width, glyph.height,
          std::string(reinterpret_cast<const char*>(glyph.pixels), std::size_t(glyph.width) * glyph.height * 4)};
      spec.icon_is_template = true;
      auto made = GtkTray::create(app, spec);
      ASSERT_TRUE(made);
      tray = *made;
      watcher = std::thread([&, app] {
        test_support::wait_until(
            [&] {
              auto icons = tint2.tray_icons();
              auto ink = icons.empty() ? std::nullopt : icon_ink(icons.front(), panel);
              const std::array<double, 3> bg{double(panel >> 16), double((panel >> 8) & 0xFF), double(panel & 0xFF)};
              ratio = ink ? contrast(*ink, bg) : 0;
              return ratio >= 3;
            },
            std::chrono::seconds(10));
        (void)app.loop().post([app] { app.force_exit(0); });
      });
    });
    if (watcher.joinable()) watcher.join();
    tray.reset();
    EXPECT_GE(ratio, 3);
    std::printf("contrast on %s: %.2f\n", background, ratio);
  }
  test_support::shared_x_server().stop_compositor();
}

TEST_F(TrayGtk, ACaptureItemThatFailsReachesAPageAfterTheMenuHasClosed) {
  testing::GtkHarness harness;
  auto platform = std::make_shared<platform::LinuxPlatform>();
  harness.app->handle().manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  // An approved restart refuses every new capture with its sentence, whatever the capture
  // features of this build can do.
  auto& gate = core::activity::installation_gate();
  ASSERT_TRUE(gate.approve_relaunch([] { return std::nullopt; }));
  std::chrono::steady_clock::time_point chosen;
  harness.commands["listening"] = [&](const window_shell::AppHandle& app, window_shell::IpcRequest& r) {
    r.reply.send(window_shell::Answer::result(nullptr));
    chosen = std::chrono::steady_clock::now();
    handle_menu_event(app, "capture-region");
    return true;
  };
  harness.page("index.html", R"(<script>
window.__quorbitEvent = (m) => { if (m.event === "capture-error") report({payload: m.payload}); };
(async () => {
  await call("shell:event.listen", {event: "capture-error", target: label});
  await call("listening");
})();
</script>)");
  ::testing::internal::CaptureStderr();
  harness.run(
      [](const window_shell::AppHandle& app) { ASSERT_TRUE(app.create_window({.label = "a", .url = "index.html"})); });
  auto waited = std::chrono::steady_clock::now() - chosen;
  auto printed = ::testing::internal::GetCapturedStderr();
  gate.withdraw();
  EXPECT_EQ(harness.reports["a"]["payload"], std::string(core::activity::kRestartingSentence));
  EXPECT_NE(printed.find(std::string(core::activity::kRestartingSentence) + "\n"), std::string::npos) << printed;
  // The capture waits until the panel has closed its menu, so the menu is not in the shot.
  EXPECT_GE(waited, platform->tray->menu_capture_delay());
  EXPECT_EQ(platform->tray->menu_capture_delay(), std::chrono::milliseconds(300));
}

TEST_F(TrayGtk, TheMenuOffersCloseAllCardsOnceACardCanBeClosed) {
  testing::GtkHarness harness;
  auto app = harness.app->handle();
  app.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::LinuxPlatform>()}));
  app.manage(std::shared_ptr<core::settings::SettingsState>(
      core::settings::SettingsState::open(dir / "settings.json").value()));
  auto previews = std::make_shared<preview::PreviewState>();
  app.manage(previews);
  auto offered = [](const window_shell::AppHandle& a) {
    auto tray = a.state<window_shell::Trays>().find("main");
    return std::ranges::any_of(tray->menu(), [](const auto& item) { return item.id == "close-all-cards"; });
  };
  std::thread cards;
  harness.run([&](const window_shell::AppHandle& a) {
    ASSERT_TRUE(build_tray(a));
    EXPECT_FALSE(offered(a));
    cards = std::thread([&, a] {
      {
        preview::PreviewEntry entry;
        entry.content = {records::TextContent{"text-1", "text"}};
        entry.label = "preview-text-1";
        entry.shown = entry.ready = true;
        std::lock_guard lock(previews->entries_mutex);
        previews->entries.push_back(std::move(entry));
      }
      (void)preview::layout(a);  // the card column is laid out; the menu follows a moment later
      for (int i = 0; i < 250; ++i) {
        std::promise<bool> now;
        if (!a.run_on_main([&] { now.set_value(offered(a)); })) break;
        if (now.get_future().get()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      (void)a.run_on_main([a] { a.force_exit(0); });
    });
  });
  cards.join();
  EXPECT_TRUE(offered(app));
  app.state<window_shell::Trays>().clear();
}

// The tray "main" with this menu and a one-pixel white icon.
window_shell::TraySpec white_dot_tray(const window_shell::Menu& menu) {
  window_shell::TraySpec spec;
  spec.id = "main";
  spec.icon = {1, 1, std::string(4, '\xff')};
  spec.menu = menu;
  return spec;
}

// The GTK menus of the trays made since `before` was read: a tray's menu sits in a popup
// window of GTK's own, and its items carry the tray's ids.
std::vector<GtkWidget*> tray_menus(const std::vector<GtkWidget*>& before = {}) {
  std::vector<GtkWidget*> menus;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child == nullptr || !GTK_IS_MENU(child) || std::ranges::find(before, child) != before.end()) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i != nullptr; i = i->next)
      if (g_object_get_data(G_OBJECT(i->data), "quorbit-menu-id")) {
        menus.push_back(child);
        break;
      }
    g_list_free(items);
  }
  g_list_free(windows);
  return menus;
}

// The program builds its tray while it launches, before the platform hears that the
// application runs; the items have their icons all the same, without waiting for a
// rebuild of the menu.
TEST_F(TrayGtk, TheMenuItemsHaveTheirIconsFromTheLaunch) {
  testing::GtkHarness harness;
  auto app = harness.app->handle();
  auto platform = std::make_shared<platform::LinuxPlatform>();
  app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  app.manage(std::shared_ptr<core::settings::SettingsState>(
      core::settings::SettingsState::open(dir / "settings.json").value()));
  std::vector<std::string> bare{"(no menu)"};  // the ids of the items without an image
  std::thread user;
  harness.run([&](const window_shell::AppHandle& a) {
    auto before = tray_menus();
    ASSERT_TRUE(build_tray(a));
    platform->session->handle_run_event(a, window_shell::RunEvent{window_shell::RunEvent::Kind::ready});
    auto made = tray_menus(before);
    ASSERT_EQ(made.size(), 1u);
    user = std::thread([&, a, menu = made.front()] {
      test_support::wait_until([&] {
        std::promise<std::vector<std::string>> now;
        if (!a.run_on_main([&] {
              std::vector<std::string> ids;
              GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
              for (GList* i = items; i != nullptr; i = i->next) {
                const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(i->data), "quorbit-menu-id"));
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                if (id && gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(i->data)) == nullptr) ids.push_back(id);
                G_GNUC_END_IGNORE_DEPRECATIONS
              }
              g_list_free(items);
              now.set_value(ids);
            }))
          return true;
        bare = now.get_future().get();
        return bare.empty();
      });
      (void)a.run_on_main([a] { a.force_exit(0); });
    });
  });
  if (user.joinable()) user.join();
  EXPECT_EQ(bare, std::vector<std::string>{});
  app.state<window_shell::Trays>().clear();
}

// The menu of an XEmbed tray, opened by a click on its icon and closed, gains an item
// while closed ("Close All Cards" once a card appears). Opened again, its window is tall
// enough for every item: none is left behind the menu's scroll arrow.
TEST_F(TrayGtk, TheMenuWindowGrowsForAnItemAddedWhileItWasClosed) {
  using window_shell::MenuItem;
  window_shell::Menu before;
  for (const char* id : {"capture-region", "capture-window", "capture-full", "capture-text", "pick-color", "library",
                         "editor", "settings", "onboarding", "check-updates"})
    before.push_back(MenuItem::item(id, id));
  before.push_back(MenuItem::separator());
  before.push_back(MenuItem::item("quit", "Quit Quorbit"));
  window_shell::Menu after = before;
  after.insert(after.end() - 4, {MenuItem::item("close-all-cards", "Close All Cards"), MenuItem::separator()});

  test_support::Tint2Panel tint2(test_support::shared_x_server());
  testing::GtkHarness harness;
  struct Shown {
    int window = 0, needed = 0;  // the menu window's height and the bottom of its last item, in pixels
  };
  std::vector<Shown> shown;
  std::shared_ptr<GtkTray> tray;  // ends on this thread, GTK's
  std::thread user;
  harness.run([&](const window_shell::AppHandle& app) {
    auto menus = tray_menus();
    auto made = GtkTray::create(app, white_dot_tray(before));
    ASSERT_TRUE(made);
    tray = *made;
    menus = tray_menus(menus);
    ASSERT_EQ(menus.size(), 1u);
    user = std::thread([&, app, menu = menus.front()] {
      auto on_main = [&](auto work) {
        std::promise<void> done;
        if (app.run_on_main([&] {
              work();
              done.set_value();
            }))
          done.get_future().wait();
      };
      auto mapped = [&] {
        bool now = false;
        on_main([&] { now = gtk_widget_get_mapped(gtk_widget_get_toplevel(menu)); });
        return now;
      };
      // A click on the icon the tray shows. The indicator may replace its icon while it
      // settles after it is made: a click on an icon that went meanwhile opens nothing, and
      // the icon that took its place is clicked.
      Display* d = XOpenDisplay(test_support::shared_x_server().display().c_str());
      auto open = [&] {
        Window icon = 0;
        const auto viewable = [&](Window w, XWindowAttributes& a) {
          return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
        };
        return test_support::wait_until([&] {
          if (mapped()) return true;
          XWindowAttributes a{};
          if (icon != 0 && viewable(icon, a)) return false;  // clicked; the menu is still to come
          auto icons = tint2.tray_icons();
          if (icons.empty() || !viewable(icons.front(), a)) return false;
          icon = icons.front();
          Window child = 0;
          int x = 0, y = 0;
          XTranslateCoordinates(d, icon, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
          XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
          XTestFakeButtonEvent(d, 1, True, CurrentTime);
          XTestFakeButtonEvent(d, 1, False, CurrentTime);
          XSync(d, False);
          return false;
        });
      };
      for (const auto* items : {&before, &after}) {
        if (d == nullptr) break;
        on_main([&] { (void)tray->set_menu(*items); });
        if (!open()) break;
        Shown now;
        test_support::wait_until([&] {
          on_main([&] {
            GtkWidget* top = gtk_widget_get_toplevel(menu);
            GdkWindow* window = gtk_widget_get_window(top);
            if (!gtk_widget_get_mapped(top) || window == nullptr) return;
            now.window = gdk_window_get_height(window);
            GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
            GtkAllocation last{};
            for (GList* c = children; c != nullptr; c = c->next)
              if (gtk_widget_get_visible(GTK_WIDGET(c->data))) gtk_widget_get_allocation(GTK_WIDGET(c->data), &last);
            g_list_free(children);
            now.needed = last.y + last.height;
          });
          return now.window > 0 && now.window >= now.needed;
        });
        shown.push_back(now);
        on_main([&] { gtk_menu_popdown(GTK_MENU(menu)); });
        test_support::wait_until([&] { return !mapped(); });
      }
      if (d) XCloseDisplay(d);
      (void)app.run_on_main([app] { app.force_exit(0); });
    });
  });
  if (user.joinable()) user.join();
  tray.reset();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& s : shown) {
    EXPECT_GT(s.window, 0);
    EXPECT_GE(s.window, s.needed);
  }
  EXPECT_GT(shown[1].window, shown[0].window);
}

// A panel reads the menu; the program changes it (a card appears and "Close All Cards"
// joins, a recording item comes first, a shortcut's label changes, an item goes); the
// panel's click on the item it read still reaches that item.
TEST_F(TrayGtk, AClickOnTheMenuAPanelReadBeforeAChangeReachesItsItem) {
  using window_shell::MenuItem;
  const window_shell::Menu before{MenuItem::item("capture-full", "Capture Screen"),
                                  MenuItem::item("capture-window", "Capture Window"),
                                  MenuItem::separator(),
                                  MenuItem::item("check-updates", "Check for Updates…"),
                                  MenuItem::separator(),
                                  MenuItem::item("quit", "Quit Quorbit")};
  const window_shell::Menu after{MenuItem::item("stop-video", "Cancel Recording"),
                                 MenuItem::separator(),
                                 MenuItem::item("capture-full", "Capture Screen"),
                                 MenuItem::item("capture-window", "Capture Window  Ctrl+Alt+4"),
                                 MenuItem::separator(),
                                 MenuItem::item("close-all-cards", "Close All Cards"),
                                 MenuItem::separator(),
                                 MenuItem::item("quit", "Quit Quorbit")};
  testing::GtkHarness harness;
  std::vector<std::string> chosen;
  std::vector<std::string> labels;
  std::shared_ptr<GtkTray> tray;  // ends on this thread, GTK's
  std::thread panel;
  harness.run([&](const window_shell::AppHandle& app) {
    auto spec = white_dot_tray(before);
    spec.on_menu = [&](const window_shell::AppHandle& a, const std::string& id) {
      chosen.push_back(id);
      a.force_exit(0);
    };
    auto made = GtkTray::create(app, spec);
    ASSERT_TRUE(made);
    tray = *made;
    panel = std::thread([&, app] {
      desktop::testing::Panel reader(session_bus().address());
      int id = 0;
      test_support::wait_until([&] { return (id = reader.find("Capture Window").id) != 0; });
      std::promise<void> changed;
      (void)app.run_on_main([&] {
        (void)tray->set_menu(after);
        changed.set_value();
      });
      changed.get_future().wait();
      test_support::wait_until([&] { return reader.find("Close All Cards").id != 0; });
      labels = reader.labels();
      if (id == 0 || !reader.click(id)) (void)app.run_on_main([app] { app.force_exit(0); });
    });
  });
  if (panel.joinable()) panel.join();
  tray.reset();
  EXPECT_EQ(chosen, std::vector<std::string>{"capture-window"});
  EXPECT_EQ(labels, (std::vector<std::string>{"Cancel Recording", "-", "Capture Screen", "Capture Window  Ctrl+Alt+4",
                                              "-", "Close All Cards", "-", "Quit Quorbit"}));
}

TEST_F(TrayGtk, AMiddleClickAndAScrollOnTheIconReachTheIconHandler) {
  testing::GtkHarness harness;
  auto platform = std::make_shared<platform::LinuxPlatform>();
  harness.app->handle().manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  std::vector<window_shell::TrayIconEvent> heard;
  std::shared_ptr<GtkTray> tray;  // ends on this thread, GTK's
  std::thread panel;
  harness.run([&](const window_shell::AppHandle& app) {
    auto glyph = platform->tray->tray_icon();
    window_shell::TraySpec spec;
    spec.icon = {glyph.width, glyph.height,
                 std::string(reinterpret_cast<const char*>(glyph.pixels), std::size_t(glyph.width) * glyph.height * 4)};
    spec.menu = {window_shell::MenuItem::item("settings", "Settings")};
    spec.on_icon = [&](const window_shell::AppHandle& a, const window_shell::TrayIconEvent& event) {
      heard.push_back(event);
      handle_tray_icon_event(a, event);  // neither opens a window
      if (heard.size() == 2) a.force_exit(0);
    };
    auto made = GtkTray::create(app, spec);
    ASSERT_TRUE(made);
    tray = *made;
    // The click still arrives after the menu has changed.
    ASSERT_TRUE(tray->set_menu({window_shell::MenuItem::item("library", "Open Library")}));
    GDBusConnection* ours = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(ours, nullptr);
    std::string name = g_dbus_connection_get_unique_name(ours);
    g_object_unref(ours);
    // A panel's calls, from its own connection while our loop runs.
    panel = std::thread([name] {
      GDBusConnection* bus =
          g_dbus_connection_new_for_address_sync(session_bus().address().c_str(),
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, nullptr);
      if (bus == nullptr) return;
      for (auto [method, args] : {std::pair{"SecondaryActivate", g_variant_new("(ii)", 10, 10)},
                                  std::pair{"Scroll", g_variant_new("(is)", -120, "vertical")}}) {
        g_variant_ref_sink(args);
        GVariant* reply = nullptr;
        // The item is on the bus once the library has its connection: ask again a while.
        for (int i = 0; i < 40 && reply == nullptr; ++i) {
          reply = g_dbus_connection_call_sync(bus, name.c_str(), "/org/ayatana/NotificationItem/main",
                                              "org.kde.StatusNotifierItem", method, args, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
          if (reply == nullptr) g_usleep(50'000);
        }
        if (reply) g_variant_unref(reply);
        g_variant_unref(args);
      }
      g_object_unref(bus);
    });
  });
  if (panel.joinable()) panel.join();
  tray.reset();
  ASSERT_EQ(heard.size(), 2u);
  using E = window_shell::TrayIconEvent;
  EXPECT_EQ(heard[0].kind, E::Kind::click);
  EXPECT_EQ(heard[0].button, E::Button::middle);
  EXPECT_EQ(heard[0].state, E::State::up);
  EXPECT_EQ(heard[0].id, "main");
  EXPECT_EQ(heard[1].kind, E::Kind::scroll);
  EXPECT_TRUE(harness.app->handle().windows().empty());
}

// The first icon of a window's _NET_WM_ICON: its edge and the pixel at (x, y) as ARGB.
std::optional<std::pair<unsigned long, unsigned long>> icon_pixel(Display* d, Window w, double fx, double fy) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 22, False, XA_CARDINAL, &type,
                                  &format, &items, &after, &data);
  if (status != Success || !data || items < 3) {
    if (data) XFree(data);
    return std::nullopt;
  }
  auto* v = reinterpret_cast<unsigned long*>(data);
  unsigned long width = v[0], height = v[1];
  auto x = (unsigned long)(fx * width), y = (unsigned long)(fy * height);
  auto argb = v[2 + y * width + x];
  XFree(data);
  return std::pair{width, argb};
}

TEST_F(TrayGtk, ChoosingOceanTurnsTheWindowsIconBlueAndOtherNamesAreRefused) {
  testing::GtkHarness harness;
  harness.page("index.html", "<p>window</p>");
  auto platform = std::make_shared<platform::LinuxPlatform>();
  auto opened = core::settings::SettingsState::open(dir / "settings.json");
  ASSERT_TRUE(opened);
  std::shared_ptr<core::settings::SettingsState> settings(std::move(*opened));
  harness.run([&](const window_shell::AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "library", .url = "index.html", .title = "Icon"}));
    core::settings::SettingChanges changes(*settings, app.events());
    changes.hooks().set_dock_icon = [&](const std::string& icon) -> core::settings::StepResult {
      if (auto r = platform->session->set_dock_icon(app, icon); !r) return std::unexpected(r.error().display());
      return {};
    };
    auto refused = changes.set_setting("dock_icon", "Ocean");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Choose one of the taskbar icons.");

    ASSERT_TRUE(changes.set_setting("dock_icon", "ocean"));
    auto* window = harness.backend->native_window("library");
    ASSERT_NE(window, nullptr);
    gtk_widget_realize(GTK_WIDGET(window));
    Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Window xid = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window)));
    // GTK writes the icon property on a later turn of its loop.
    auto icon_now = [&](std::optional<unsigned long> other) {
      std::optional<std::pair<unsigned long, unsigned long>> found;
      for (int i = 0; i < 250; ++i) {
        while (gtk_events_pending()) gtk_main_iteration();
        found = icon_pixel(d, xid, 0.18, 0.5);  // inside the tile, left of the emblem
        if (found && found->second != other) break;
        g_usleep(20'000);
      }
      return found;
    };
    auto tile = icon_now(std::nullopt);
    ASSERT_TRUE(tile);
    auto argb = tile->second;
    EXPECT_NEAR(int((argb >> 16) & 0xFF), 55, 3);
    EXPECT_NEAR(int((argb >> 8) & 0xFF), 108, 3);
    EXPECT_NEAR(int(argb & 0xFF), 213, 3);

    // "default" gives the program's own icon back.
    ASSERT_TRUE(changes.set_setting("dock_icon", "default"));
    auto own = icon_now(argb);
    EXPECT_TRUE(!own || own->second != argb);
    app.force_exit(0);
  });
}

// The ink of a PNG: alpha 41 and up.
struct Ink {
  int min_x = 1 << 30, min_y = 1 << 30, max_x = -1, max_y = -1;
};

TEST_F(TrayGtk, SymbolImagesAreTrimmedScaledAndCentredAndUnknownNamesAreAbsent) {
  testing::GtkHarness harness;
  auto platform = std::make_shared<platform::LinuxPlatform>();
  harness.app->handle().manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  auto app = harness.app->handle();
  auto answer = app::symbol_images(app, {"gearshape", "doc.on.doc", "gearshape", "no.such.symbol"}, "medium");
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer.size(), 2u);
  EXPECT_FALSE(answer.contains("no.such.symbol"));
  for (const auto& name : {"gearshape", "doc.on.doc"}) {
    auto url = answer[name].get<std::string>();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(url.starts_with(prefix)) << name;
    auto png = core::base64_decode(url.substr(prefix.size()));
    ASSERT_TRUE(png) << name;
    GInputStream* stream = g_memory_input_stream_new_from_data(png->data(), gssize(png->size()), nullptr);
    GdkPixbuf* image = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    ASSERT_NE(image, nullptr) << name;
    EXPECT_EQ(gdk_pixbuf_get_width(image), 96);
    EXPECT_EQ(gdk_pixbuf_get_height(image), 96);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(image));
    Ink ink;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x)
        if (pixel(image, x, y).a >= 41) {
          ink.min_x = std::min(ink.min_x, x);
          ink.max_x = std::max(ink.max_x, x);
          ink.min_y = std::min(ink.min_y, y);
          ink.max_y = std::max(ink.max_y, y);
        }
    g_object_unref(image);
    int w = ink.max_x - ink.min_x + 1, h = ink.max_y - ink.min_y + 1;
    EXPECT_GE(std::max(w, h), 90) << name;
    EXPECT_LE(std::max(w, h), 91) << name;
    EXPECT_NEAR((ink.min_x + ink.max_x + 1) / 2.0, 48, 1) << name;
    EXPECT_NEAR((ink.min_y + ink.max_y + 1) / 2.0, 48, 1) << name;
  }
  // Asked again: the same bytes from the cache, the unknown name still absent.
  auto again = app::symbol_images(app, {"gearshape", "no.such.symbol"}, "medium");
  EXPECT_EQ(again["gearshape"], answer["gearshape"]);
  EXPECT_FALSE(again.contains("no.such.symbol"));
  EXPECT_TRUE(app::symbol_images(app, {}, "bold").empty());
  // The launch warm-up list: the front end's table, sorted, without duplicates, and the
  // icon theme has a glyph for every name in it.
  auto names = platform::ui_symbol_names();
  EXPECT_EQ(names.size(), 107u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  auto warmed = app::symbol_images(app, names, "medium");
  for (const auto& name : names) EXPECT_TRUE(warmed.contains(name)) << name;
}

TEST_F(TrayGtk, APageGetsSymbolsAndTheDeliveredBuildsDeveloperAnswers) {
  testing::GtkHarness harness;
  auto platform = std::make_shared<platform::LinuxPlatform>();
  harness.app->handle().manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  dispatch::Dispatcher dispatcher(app::command_table());
  for (auto name : {"symbol_images", "developer_status", "developer_use_test_library", "developer_empty_test_library",
                    "developer_add_sample_items"})
    harness.commands[name] = [&](const window_shell::AppHandle& a, window_shell::IpcRequest& r) {
      return dispatcher.dispatch(a, r);
    };
  harness.page("index.html", R"(<script>
(async () => {
  const r = {};
  r.symbols = await call("symbol_images", {names: ["gearshape", "no.such.symbol"], weight: "medium"});
  r.status = JSON.stringify((await call("developer_status")).value);
  r.refusals = [];
  for (const [command, args] of [["developer_use_test_library", {useTest: true}],
                                 ["developer_empty_test_library", {}], ["developer_add_sample_items", {}]])
    r.refusals.push((await call(command, args)).error);
  r.missing = (await call("developer_use_test_library", {})).error;
  report(r);
})();
</script>)");
  // The library window's page: the one that asks for the developer status.
  harness.run([](const window_shell::AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "library", .url = "index.html"}));
  });
  const auto& r = harness.reports["library"];
  ASSERT_EQ(r["symbols"]["ok"], true);
  EXPECT_TRUE(r["symbols"]["value"].contains("gearshape"));
  EXPECT_FALSE(r["symbols"]["value"].contains("no.such.symbol"));
  // The page's object (the key order is the transport's): the three keys, false, false, null.
  auto status = json::parse(r["status"].get<std::string>()).value();
  EXPECT_EQ(status.size(), 3u);
  EXPECT_EQ(status["enabled"], false);
  EXPECT_EQ(status["is_test_library"], false);
  EXPECT_TRUE(status["library_path"].is_null());
  for (const auto& refusal : r["refusals"]) EXPECT_EQ(refusal, "Developer tools are not part of this build.");
  EXPECT_EQ(r["missing"],
            "invalid args `useTest` for command `developer_use_test_library`: command developer_use_test_library "
            "missing required key useTest");
}

}  // namespace
}  // namespace quorbit::desktop::tray
