// The tray menu built from the settings, the Linux words of its shortcuts, and what
// choosing an item does where no display is needed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/settings/state.h"
#include "desktop/app/lifecycle.h"
#include "desktop/app/tests/temp_folder.h"
#include "desktop/preview/preview.h"
#include "desktop/tray/tray.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::tray {
namespace {

using core::settings::HotKeyBinding;
using window_shell::MenuItem;
namespace s = core::settings;

struct Tray : app::testing::TempFolder {
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle h = app.handle();
  std::shared_ptr<s::SettingsState> settings;

  void SetUp() override {
    TempFolder::SetUp();
    app::manage_feature_states(h);
    auto opened = s::SettingsState::open(dir / "settings.json");
    ASSERT_TRUE(opened);
    settings = std::move(*opened);
    h.manage(settings);
  }
  s::Settings snapshot() { return *settings->snapshot(); }
};

// "text" for an item, "-" for a separator, "> text" for a submenu; "(off)" marks a
// disabled item.
std::vector<std::string> lines(const window_shell::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu) {
    if (item.kind == MenuItem::Kind::separator)
      out.push_back("-");
    else
      out.push_back(item.id + " " + item.text + (item.enabled ? "" : " (off)"));
  }
  return out;
}

TEST(ShortcutLabel, BindingsReadInLinuxWords) {
  struct Case {
    std::uint32_t key_code, modifiers;
    const char* key_label;
    const char* label;
  };
  for (const auto& c :
       {Case{49, s::kControl | s::kOption, "Space", "Ctrl+Alt+Space"},
        Case{15, s::kControl | s::kOption, "R", "Ctrl+Alt+R"}, Case{9, s::kOption | s::kCommand, "V", "Alt+Super+V"},
        Case{43, s::kCommand, ",", "Super+,"}, Case{51, s::kShift | s::kControl, "⌫", "Ctrl+Shift+Backspace"},
        Case{63, s::kFn | s::kControl, "Fn", "Ctrl+Fn+Fn"}, Case{1000, 0, "Print Screen", "Print Screen"}})
    EXPECT_EQ(shortcut_label(HotKeyBinding::make(c.key_code, c.modifiers, c.key_label)), c.label);
}

TEST_F(Tray, TheMenuFollowsTheSettingsInItsFixedOrder) {
  auto settings_now = snapshot();
  settings_now.capture_region_hot_key = HotKeyBinding{15, s::kControl | s::kOption, "R"};
  settings_now.clipboard_history_hot_key = HotKeyBinding{9, s::kControl | s::kOption, "V"};
  settings_now.clipboard_history_enabled = true;
  // X11 cannot see Fn: the stored voice shortcut shows as what is registered instead.
  settings_now.voice_capture_hot_key = HotKeyBinding{63, 0, "Fn"};
  std::string voice = "voice-capture Voice Capture — Hold   Ctrl+Alt+Space (off)";
  std::vector<std::string> full{voice,
                                "capture-region Capture Region   Ctrl+Alt+R",
                                "capture-window Capture Window",
                                "capture-full Capture Screen",
                                "capture-scrolling Scrolling Capture…",
                                "record-video Record Video…",
                                "capture-text Capture Text",
                                "pick-color Pick Color",
                                "-",
                                "library Open Library",
                                "editor Open Editor",
                                "clipboard-history Clipboard History…   Ctrl+Alt+V",
                                "settings Settings",
                                "activity Activity Log",
                                "-",
                                "onboarding Getting Started…",
                                "check-updates Check for Updates…",
                                "-",
                                "quit Quit Quorbit"};
  EXPECT_EQ(lines(tray_menu(h, settings_now)), full);

  // Without clipboard history there is no item for it, and Settings follows the editor.
  settings_now.clipboard_history_enabled = false;
  auto without = full;
  without.erase(without.begin() + 11);
  EXPECT_EQ(lines(tray_menu(h, settings_now)), without);
  // The menu never has two separators in a row, nor one at either end.
  auto menu = tray_menu(h, settings_now);
  EXPECT_NE(menu.front().kind, MenuItem::Kind::separator);
  EXPECT_NE(menu.back().kind, MenuItem::Kind::separator);
  for (std::size_t i = 1; i < menu.size(); ++i)
    EXPECT_FALSE(menu[i].kind == MenuItem::Kind::separator && menu[i - 1].kind == MenuItem::Kind::separator);
}

TEST_F(Tray, CloseAllCardsIsOfferedWhileACardCanBeClosedAndClosesThem) {
  auto has_item = [&] {
    auto menu = lines(tray_menu(h, snapshot()));
    auto at = std::find(menu.begin(), menu.end(), "close-all-cards Close All Cards");
    if (at == menu.end()) return false;
    // Between the windows' group and "Getting Started…", a separator on each side.
    EXPECT_EQ(*(at - 1), "-");
    EXPECT_EQ(*(at + 1), "-");
    EXPECT_EQ(*(at + 2), "onboarding Getting Started…");
    return true;
  };
  EXPECT_FALSE(has_item());
  auto& previews = h.state<preview::PreviewState>();
  auto add = [&](std::string label, bool ready) {
    preview::PreviewEntry entry;
    entry.content = {records::TextContent{label, "text"}};
    entry.label = std::move(label);
    entry.shown = true;
    entry.ready = ready;
    std::lock_guard lock(previews.entries_mutex);
    previews.entries.push_back(std::move(entry));
  };
  add("preview-drawing-1", false);  // its page has not drawn yet: nothing to close
  EXPECT_FALSE(has_item());
  add("preview-text-2", true);
  EXPECT_TRUE(has_item());

  handle_menu_event(h, "close-all-cards");  // on the blocking pool
  (void)test_support::wait_until([&] { return !has_item(); });
  EXPECT_FALSE(has_item());
  std::lock_guard lock(previews.entries_mutex);
  ASSERT_EQ(previews.entries.size(), 1u);
  EXPECT_EQ(previews.entries[0].label, "preview-drawing-1");
}

TEST_F(Tray, WithoutADisplayThereIsNoIconAndRefreshingChangesNothing) {
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(build_tray(h));
  EXPECT_EQ(h.try_state<window_shell::Trays>(), nullptr);
  EXPECT_TRUE(refresh_tray_shortcuts(h, snapshot()));
  refresh_tray_notice(h);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Tray, ChoosingAnItemReachesItsOwnerAndUnknownOrDisabledItemsDoNothing) {
  ::testing::internal::CaptureStderr();
  for (std::string id : {"voice-capture", "saving-video", "break-status", "Settings", "SETTINGS", "nothing", ""})
    handle_menu_event(h, id);
  EXPECT_TRUE(h.windows().empty());
  handle_menu_event(h, "settings");
  ASSERT_TRUE(h.window("settings"));
  EXPECT_TRUE(h.window("settings")->visible);
  handle_menu_event(h, "stop-video");  // no recording runs: nothing to stop
  handle_menu_event(h, "record-video");
  EXPECT_TRUE(h.window("video-capture"));
  handle_menu_event(h, "check-updates");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Dialog message \"Quorbit Updates\" for no window: cancelled\n");

  // A left click on the icon opens the menu on Linux, never the library.
  handle_tray_icon_event(h, {});
  EXPECT_FALSE(h.window("library"));
}

}  // namespace
}  // namespace quorbit::desktop::tray
