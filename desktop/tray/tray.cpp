// The tray icon and its menu. See tray.h.
#include "desktop/tray/tray.h"

#include <cstdio>
#include <mutex>

#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/dispatch/actions.h"
#include "desktop/library_service/quit.h"
#include "desktop/platform/conventions.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/tray.h"
#include "desktop/platform/windows.h"
#include "desktop/ports/break_card.h"
#include "desktop/ports/cards.h"
#include "desktop/ports/videos.h"
#include "desktop/tray/x11/tray_icon.h"
#include "desktop/updater/updater.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::tray {

namespace {

using core::settings::Binding;
using core::settings::Settings;
using platform::HotkeyAction;
using window_shell::MenuItem;

// Builds the tray icon and its menu, keeps the menu in step with settings and running work, and
// carries out the chosen items. tray_menu assembles the whole menu anew from the settings and the
// state of videos, cards and breaks; build_tray installs it once, and refresh_tray_shortcuts
// replaces it later through the main loop. Item ids tie the parts together: the strings given to
// MenuItem::item come back in handle_menu_event, which passes them on to windows, captures,
// recordings or cards. A new item therefore needs a matching branch there.
constexpr std::string_view tray_id = "main";

// Serialises the rebuilds: each one builds its menu and posts it to the main loop under
// this lock, so the menus reach the tray in the order they were built.
std::mutex& rebuild_mutex() {
  // Created on first use, which C++ makes thread-safe for a local static.
  static std::mutex mutex;
  return mutex;
}

// Returns null when no tray was ever created, as on a machine without a display. Callers treat
// that as nothing to update.
std::shared_ptr<window_shell::Tray> find_tray(const window_shell::AppHandle& app) {
  auto trays = app.try_state<window_shell::Trays>();
  return trays ? trays->find(tray_id) : nullptr;
}

// Ties a menu item to the setting that holds its shortcut. The pointer to member lets tray_menu
// read that shortcut from whichever Settings object it is given.
struct ShortcutItem {
  const char* id;
  const char* text;
  Binding Settings::*binding;  // null: the voice shortcut, which is always set
};

// The order here is the order in the menu. tray_menu adds separators and further items next to
// certain ids, so moving or renaming a row moves or loses those additions too.
constexpr ShortcutItem shortcut_items[] = {
    {"voice-capture", "Voice Capture — Hold", nullptr},
    {"capture-region", "Capture Region", &Settings::capture_region_hot_key},
    {"capture-window", "Capture Window", &Settings::capture_window_hot_key},
    {"capture-full", "Capture Screen", &Settings::capture_full_screen_hot_key},
    {"capture-text", "Capture Text", &Settings::capture_text_hot_key},
    {"pick-color", "Pick Color", &Settings::pick_color_hot_key},
    {"library", "Open Library", &Settings::open_library_hot_key},
    {"editor", "Open Editor", &Settings::open_editor_hot_key},
    {"clipboard-history", "Clipboard History…", &Settings::clipboard_history_hot_key},
    {"settings", "Settings", &Settings::open_settings_hot_key},
};

// The recording items of each tray mode: idle, countdown, recording, paused, finalizing.
window_shell::Menu recording_items(int mode) {
  switch (mode) {
    case 1:
      return {MenuItem::item("stop-video", "Cancel Recording")};
    case 2:
      return {MenuItem::item("stop-video", "Stop & Save Recording"), MenuItem::item("pause-video", "Pause Recording")};
    case 3:
      return {MenuItem::item("stop-video", "Stop & Save Recording"),
              MenuItem::item("resume-video", "Resume Recording")};
    case 4:
      // Disabled, and its id has no branch in handle_menu_event, so it only shows the state.
      return {MenuItem::item("saving-video", "Saving Recording…", false)};
    default:
      // An empty menu tells tray_menu to leave out the separator that would otherwise come first.
      return {};
  }
}

// Maps ids to the actions shared with the hotkeys. No value means that the id is not a capture,
// and handle_menu_event goes on to its later branches. "voice-capture" is absent on purpose of the
// menu: its item is disabled.
std::optional<HotkeyAction> capture_action(std::string_view id) {
  if (id == "capture-region") return HotkeyAction::CaptureRegion;
  if (id == "capture-window") return HotkeyAction::CaptureWindow;
  if (id == "capture-full") return HotkeyAction::CaptureFull;
  if (id == "capture-scrolling") return HotkeyAction::CaptureScrolling;
  if (id == "capture-text") return HotkeyAction::CaptureText;
  if (id == "pick-color") return HotkeyAction::PickColor;
  if (id == "clipboard-history") return HotkeyAction::ClipboardHistory;
  return std::nullopt;
}

void control_video(const window_shell::AppHandle& app, std::string_view action) {
  auto videos = app.try_state<ports::Videos>();
  // Without a video service there is no session to control, and the choice is ignored.
  if (!videos) return;
  if (auto r = videos->control_session(app, action, std::nullopt, std::nullopt); !r)
    std::fprintf(stderr, "could not control recording: %s\n", r.error().c_str());
}

void check_updates(const window_shell::AppHandle& app) {
  // Only a failed check opens a dialog here; a successful one returns without a message.
  if (auto r = updater::check_for_updates(); !r) {
    window_shell::DialogOptions dialog;
    dialog.title = "Quorbit Updates";
    dialog.message = r.error();
    (void)app.dialogs().message(std::move(dialog));  // not waited for
  }
}

// The activity log, brought up as a window chosen from a menu comes.
void show_activity(const window_shell::AppHandle& app) {
  if (auto shown = windows::show_activity(app); !shown)
    std::fprintf(stderr, "Could not open the activity log: %s\n", shown.error().c_str());
}

// The window accelerators that stand in for an application menu bar.
window_shell::Menu window_menu_items(platform::Tray& tray) {
  // The ids are the same as in the tray menu, so handle_menu_event serves both.
  return {MenuItem::item("quit", platform::conventions::current().quit_app, true, tray.tray_quit_accelerator()),
          MenuItem::item("settings", "Settings…", true, "CmdOrCtrl+,")};
}

// X11 cannot see the Fn key: a voice shortcut that needs it is registered as Ctrl+Alt+Space
// instead, and the menu shows what works.
core::settings::HotKeyBinding voice_binding(const core::settings::HotKeyBinding& stored) {
  namespace s = core::settings;
  // Covers Fn as the key itself and as a modifier. A stored key of 63 labelled "Fn" is shown as
  // "Ctrl+Alt+Space", while a shortcut without Fn passes through unchanged.
  if (stored.key_code == s::kFnKey || (stored.modifiers & s::kFn)) return {49, s::kControl | s::kOption, "Space"};
  return stored;
}

}  // namespace

// Joins the modifiers in a fixed order, whatever order they were pressed in, and puts the key
// last. Shift and Control with the key "⌫" give "Ctrl+Shift+Backspace"; with no modifiers the key
// stands alone, as in "Print Screen".
std::string shortcut_label(const core::settings::HotKeyBinding& binding) {
  namespace s = core::settings;
  std::string text;
  auto add = [&](std::string_view part) {
    // The plus goes before a part only when something precedes it, so the label neither starts nor
    // ends with one that was added here.
    if (!text.empty()) text += "+";
    text += part;
  };
  if (binding.modifiers & s::kControl) add("Ctrl");
  if (binding.modifiers & s::kOption) add("Alt");
  if (binding.modifiers & s::kShift) add("Shift");
  if (binding.modifiers & s::kCommand) add("Super");
  if (binding.modifiers & s::kFn) add("Fn");
  std::string key = binding.key_label;
  // Replaces labels that match as a whole, so that modifier keys and the backspace sign read as
  // Linux names. Other labels are kept as stored.
  if (key == "Command") key = "Super";
  if (key == "Option") key = "Alt";
  if (key == "Control") key = "Ctrl";
  if (key == "⌫") key = "Backspace";
  add(key);
  return text;
}

// Needs the platform shell to be registered, while videos, cards and breaks are optional. It
// changes nothing, so it can be called on any refresh; the result reflects the services at the
// moment of the call.
window_shell::Menu tray_menu(const window_shell::AppHandle& app, const Settings& settings) {
  const auto& shell = app.state<platform::Shell>();
  // Both are required: the user's setting and a platform able to show the palette. Otherwise the
  // clipboard item is skipped, and Settings follows Open Editor directly.
  const bool palette = settings.clipboard_history_enabled && shell.capabilities.clipboard_palette;
  auto videos = app.try_state<ports::Videos>();
  // Without a video service the mode is idle, which adds no recording items at the top but still
  // offers "Record Video…" below.
  const int mode = videos ? videos->tray_mode() : 0;

  window_shell::Menu menu = recording_items(mode);
  if (!menu.empty()) menu.push_back(MenuItem::separator());
  for (const auto& entry : shortcut_items) {
    std::string_view id = entry.id;
    if (id == "clipboard-history" && !palette) continue;
    // There are three cases: a null pointer means the voice shortcut, an empty optional leaves the
    // plain text, and a set one adds its label. Capture Region bound to Ctrl+Alt+R takes the last.
    const auto* binding = entry.binding ? &(settings.*entry.binding) : nullptr;
    std::string text = entry.text;
    if (!binding)
      text = shell.tray->tray_menu_label(text, shortcut_label(voice_binding(settings.voice_capture_hot_key)));
    else if (*binding)
      text = shell.tray->tray_menu_label(text, shortcut_label(**binding));
    // Divides the capture items from the windows. Capture items always precede this row, so the
    // separator can neither open the menu nor double the one after the recording items.
    if (id == "library") menu.push_back(MenuItem::separator());
    // The voice item is there to show its shortcut and cannot be chosen.
    menu.push_back(MenuItem::item(entry.id, std::move(text), id != "voice-capture"));
    // The activity log, which the application menu offers on macOS, follows Settings.
    if (id == "settings") menu.push_back(MenuItem::item("activity", "Activity Log"));
    if (id == "capture-full") {
      menu.push_back(MenuItem::item("capture-scrolling", "Scrolling Capture…"));
      // Offered only when idle; in the other modes the recording items at the top take its place.
      if (mode == 0) menu.push_back(MenuItem::item("record-video", "Record Video…"));
    }
  }
  // From here on each optional group brings its own closing separator, so leaving a group out
  // never puts two separators side by side.
  menu.push_back(MenuItem::separator());
  if (auto cards = app.try_state<ports::CardColumn>(); cards && cards->has_closable_cards(app)) {
    menu.push_back(MenuItem::item("close-all-cards", "Close All Cards"));
    menu.push_back(MenuItem::separator());
  }
  auto break_card = app.try_state<ports::BreakCard>();
  // Gives no item when the break service is missing or has nothing to show, and the group is then
  // left out with its separator.
  if (auto breaks = break_card ? break_card->tray_menu(app) : std::nullopt) {
    menu.push_back(std::move(*breaks));
    menu.push_back(MenuItem::separator());
  }
  menu.push_back(MenuItem::item("onboarding", shell.tray->menu_text("Getting Started…")));
  // Linux has no update notice, so the update item never carries a version or a badge.
  menu.push_back(MenuItem::item("check-updates", "Check for Updates…"));
  menu.push_back(MenuItem::separator());
  menu.push_back(MenuItem::item("quit", platform::conventions::current().quit_app));
  return menu;
}

// Must run after the settings and the platform shell are registered, since both are fetched
// without a fallback. A failure to read the settings or create the icon is returned to the caller;
// a missing display counts as success.
std::expected<void, std::string> build_tray(const window_shell::AppHandle& app) {
  auto settings = app.state<core::settings::SettingsState>().snapshot();
  if (!settings) return std::unexpected(settings.error().message);
  const auto& shell = app.state<platform::Shell>();
  auto menu = tray_menu(app, *settings);
  if (!x11::has_display(app)) return {};  // no display, no tray

  // Installed ahead of the icon, so the accelerators remain in place even if creating the icon
  // fails below.
  x11::install_window_accelerators(app, window_menu_items(*shell.tray), handle_menu_event);
  auto image = shell.tray->tray_icon();
  window_shell::TraySpec spec;
  spec.id = std::string(tray_id);
  // The pixels are copied into a string of four bytes each, so a 32 by 32 image takes 4096 bytes.
  // The width is widened to size_t first, so the product is computed in that type.
  spec.icon = {image.width, image.height,
               std::string(reinterpret_cast<const char*>(image.pixels), std::size_t(image.width) * image.height * 4)};
  spec.icon_is_template = shell.tray->tray_icon_is_template();
  // Copied rather than moved, because the task posted below needs the same menu for its icons.
  spec.menu = menu;
  spec.menu_on_left_click = shell.tray->tray_menu_on_left_click();
  spec.tooltip = "Quorbit";
  spec.on_menu = handle_menu_event;
  spec.on_icon = handle_tray_icon_event;
  auto tray = x11::create_tray_icon(app, std::move(spec));
  if (!tray) return std::unexpected(tray.error().message);
  auto trays = std::make_shared<window_shell::Trays>();
  // If a Trays object is already registered, the new one is dropped and the tray joins the
  // existing one, where find_tray looks.
  if (!app.manage(trays)) trays = app.try_state<window_shell::Trays>();
  trays->add(*tray);
  // The items' icons go on from the loop: the tray is built while the program launches,
  // before the platform has heard that the application runs, and until then the platform
  // finds no tray to give them to; the menu had none until its first rebuild.
  (void)app.loop().post([app, menu] {
    // The tray is looked up again when the task runs, because it may have been removed in the
    // meantime.
    if (auto shown = find_tray(app)) set_tray_menu_icons(app, *shown, menu);
  });
  // Registered last, so callers that refresh through TrayState find it only once a tray exists.
  app.manage(std::make_shared<TrayState>());
  return {};
}

// Updates the icon's mark and then the menu. The two are independent: a failed mark is printed and
// the menu is still rebuilt. Errors end here, as the caller gets no result.
void refresh_tray_notice(const window_shell::AppHandle& app) {
  auto tray = find_tray(app);
  if (!tray) return;
  const auto& shell = app.state<platform::Shell>();
  if (auto marked = shell.tray->mark_tray_update(platform::TrayIcon{std::string(tray_id)},
                                                 !updater::update_notice()["version"].is_null());
      !marked)
    std::fprintf(stderr, "Could not update the menu bar icon: %s\n", marked.error().message.c_str());
  auto state = app.try_state<core::settings::SettingsState>();
  // Without settings there is nothing to build a menu from, so the current one stays.
  if (!state) return;
  auto settings = state->snapshot();
  if (!settings) {
    std::fprintf(stderr, "Could not update the menu bar menu: %s\n", settings.error().message.c_str());
    return;
  }
  if (auto r = refresh_tray_shortcuts(app, *settings); !r)
    std::fprintf(stderr, "Could not update the menu bar menu: %s\n", r.error().c_str());
}

std::expected<void, std::string> refresh_tray_shortcuts(const window_shell::AppHandle& app, const Settings& given) {
  // Checked before the lock, so programs without a tray neither wait nor build a menu.
  if (!find_tray(app)) return {};
  std::lock_guard lock(rebuild_mutex());
  // Read the settings again under the lock: a caller that waited here with an older
  // snapshot must not put back what a later change already replaced.
  Settings settings = given;
  // If the settings cannot be read again, the ones passed in are used.
  if (auto state = app.try_state<core::settings::SettingsState>())
    if (auto fresh = state->snapshot()) settings = std::move(*fresh);
  auto menu = tray_menu(app, settings);
  // Posted, never run inline, so the menus reach the tray in the order of this lock.
  bool posted = app.loop().post([app, menu = std::move(menu)]() mutable {
    // Looked up on the loop, not captured, since the tray may go away between posting and running.
    auto tray = find_tray(app);
    if (!tray) return;
    // The icons are set only after the menu was accepted; otherwise they would be assigned by the
    // ids of a menu that is not on display.
    if (auto set = tray->set_menu(menu); !set) {
      std::fprintf(stderr, "Could not update the menu bar menu: %s\n", set.error().message.c_str());
      return;
    }
    set_tray_menu_icons(app, *tray, menu);
  });
  // A refused post means that the menu will never be shown, so this is the one failure the caller
  // learns of. Errors inside the task are printed, because by then the caller has returned.
  if (!posted) return std::unexpected(std::string("The application's event loop has ended."));
  return {};
}

std::expected<void, std::string> TrayState::refresh_shortcuts(const window_shell::AppHandle& app,
                                                              const Settings& settings) {
  return refresh_tray_shortcuts(app, settings);
}

void TrayState::refresh_notice(const window_shell::AppHandle& app) { refresh_tray_notice(app); }

void set_tray_menu_icons(const window_shell::AppHandle& app, const window_shell::Tray& tray,
                         const window_shell::Menu& menu) {
  std::vector<std::string> ids;
  // One id for each top-level entry in menu order, separators included; the items inside a submenu
  // are not listed.
  for (const auto& item : menu) ids.push_back(item.id);
  const auto& shell = app.state<platform::Shell>();
  if (auto set = shell.tray->set_tray_menu_icons(platform::TrayIcon{tray.id()}, ids); !set)
    std::fprintf(stderr, "Could not set the menu bar menu's icons: %s\n", set.error().message.c_str());
}

// Receives choices from the tray menu and from the window accelerators. Ids are compared exactly,
// so "Settings" matches nothing while "settings" opens the window. No result is returned: failures
// are printed or left to the function called.
void handle_menu_event(const window_shell::AppHandle& app, const std::string& id) {
  if (id == "quit") return library_service::request_quit(app);
  // These ids double as window names, so they are passed on as they are.
  if (id == "editor" || id == "library" || id == "settings" || id == "onboarding")
    return windows::show_window_from_event(app, id);
  if (auto action = capture_action(id)) return dispatch::dispatch_from_menu(app, *action);
  if (id == "record-video") {
    auto videos = app.try_state<ports::Videos>();
    if (!videos) return;  // no video recording to open
    if (auto r = videos->open(app, std::nullopt); !r) std::fprintf(stderr, "%s\n", r.error().c_str());
    return;
  }
  if (id == "stop-video") return control_video(app, "stop");
  if (id == "pause-video") return control_video(app, "pause");
  if (id == "resume-video") return control_video(app, "resume");
  if (id == "close-all-cards") {
    (void)core::blocking_pool().post([app] {
      auto cards = app.try_state<ports::CardColumn>();
      // Starts as an error, so a missing card service is printed like a failed dismissal.
      ports::CardColumn::Outcome r = std::unexpected(std::string(ports::previews_unavailable));
      if (cards) r = cards->dismiss_all(app);
      if (!r) std::fprintf(stderr, "Could not close the cards: %s\n", r.error().c_str());
    });
    return;
  }
  if (id == "break-pause-hour" || id == "break-pause-tomorrow" || id == "break-resume") {
    if (auto breaks = app.try_state<ports::BreakCard>())
      breaks->pause(app, id == "break-pause-hour" ? 0 : id == "break-pause-tomorrow" ? 1 : 2);
    return;
  }
  if (id == "check-updates") return check_updates(app);
  if (id == "activity") return show_activity(app);
  // Disabled items ("voice-capture", "saving-video", "break-status") and unknown ids.
}

void handle_tray_icon_event(const window_shell::AppHandle& app, const window_shell::TrayIconEvent& event) {
  using E = window_shell::TrayIconEvent;
  // Acts on the release of the left button alone, so a press followed by a release opens the
  // library once.
  if (event.kind != E::Kind::click || event.button != E::Button::left || event.state != E::State::up) return;
  if (app.state<platform::Shell>().tray->tray_menu_on_left_click()) return;  // the menu opens instead
  windows::show_window_from_event(app, "library");
}

}  // namespace quorbit::desktop::tray
