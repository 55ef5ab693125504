// The platform interface's default bodies, its operation list, and the factory. See
// platform.h.
#include "desktop/platform/platform.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "desktop/platform/headless/headless_platform.h"
#include "desktop/platform/linux/headless_desktop.h"
#include "desktop/platform/linux/linux_platform.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::platform {

namespace paths = desktop::window_shell::paths;

const std::array<std::string_view, 157> operation_names{"menu_capture_delay",
                                                        "video_helper_command",
                                                        "update_video_indicator",
                                                        "present_video_overlay",
                                                        "clear_video_overlay",
                                                        "tray_icon",
                                                        "tray_update_icon",
                                                        "mark_tray_update",
                                                        "tray_icon_is_template",
                                                        "set_tray_menu_icons",
                                                        "tray_menu_on_left_click",
                                                        "tray_menu_label",
                                                        "menu_text",
                                                        "tray_quit_accelerator",
                                                        "notify",
                                                        "window_chrome",
                                                        "presence",
                                                        "play_sound",
                                                        "haptic_tap",
                                                        "hud_backdrop",
                                                        "fill_window_with_glass",
                                                        "set_glass_region",
                                                        "chrome_window_builder",
                                                        "show_window_menu",
                                                        "default_screenshot_directory",
                                                        "default_recording_directory",
                                                        "data_directory",
                                                        "configure_webview",
                                                        "keyboard_focus_application",
                                                        "activate_application",
                                                        "can_post_paste_keystroke",
                                                        "post_paste_keystroke",
                                                        "pasteboard_change_count",
                                                        "read_pasteboard",
                                                        "write_pasteboard",
                                                        "is_terminal_application",
                                                        "application_icon_png",
                                                        "application_at_path",
                                                        "application_name",
                                                        "terminal_agent_session",
                                                        "focused_text_target",
                                                        "prepare_text_target",
                                                        "insert_text",
                                                        "selected_text",
                                                        "replace_selection",
                                                        "secure_keyboard_entry_active",
                                                        "supports_clipboard_palette",
                                                        "configure_palette_window",
                                                        "present_palette_window",
                                                        "palette_window_is_key_on_active_space",
                                                        "retake_palette_keyboard",
                                                        "configure_app",
                                                        "set_show_in_dock",
                                                        "set_dock_icon",
                                                        "handle_run_event",
                                                        "library_source_icon",
                                                        "symbol_images",
                                                        "window_builder",
                                                        "library_window_builder",
                                                        "focus_window",
                                                        "focus_library",
                                                        "place_on_display",
                                                        "focus_onboarding",
                                                        "hold_foreground_windows",
                                                        "foreground_window_focus_changed",
                                                        "editor_window_builder",
                                                        "configure_editor_window",
                                                        "destroy_parked_editor",
                                                        "toggle_activity",
                                                        "debug_report",
                                                        "window_is_visible",
                                                        "set_window_visible",
                                                        "voice_pointer",
                                                        "prepare_voice_input",
                                                        "begin_voice_input",
                                                        "finish_voice_input",
                                                        "configure_voice_overlay",
                                                        "reveal_voice_overlay_content",
                                                        "conceal_voice_overlay_content",
                                                        "prepare_voice_hud",
                                                        "present_voice_hud",
                                                        "voice_display",
                                                        "capture_voice_display",
                                                        "voice_source_context",
                                                        "capture_source_snapshot",
                                                        "enrich_capture_sources",
                                                        "enrich_capture_sources_after_preview",
                                                        "voice_source_icons",
                                                        "prepare_text_recognition",
                                                        "open_accessibility_settings",
                                                        "capture_region",
                                                        "capture_window",
                                                        "capture_window_at_pointer",
                                                        "scrolling_target",
                                                        "scrolling_frame",
                                                        "scrolling_step",
                                                        "scrolling_automatic_available",
                                                        "scrolling_at_end",
                                                        "present_scroll_shade",
                                                        "clear_scroll_shade",
                                                        "capture_text_region",
                                                        "recognize_text",
                                                        "classify_image",
                                                        "capture_color_picker",
                                                        "configure_color_picker",
                                                        "reuses_color_picker",
                                                        "prepare_color_picker",
                                                        "stage_color_picker",
                                                        "present_color_picker",
                                                        "hide_color_picker",
                                                        "color_picker_pointer",
                                                        "activation_snapshot",
                                                        "restore_activation",
                                                        "capture_full",
                                                        "exclude_windows_from_capture",
                                                        "restore_windows_to_capture",
                                                        "legacy_settings",
                                                        "login_item_enabled",
                                                        "set_login_item_enabled",
                                                        "register_hotkey",
                                                        "unregister_hotkey",
                                                        "hotkey_failure_help",
                                                        "open_hotkey_settings",
                                                        "record_shortcut",
                                                        "window_geometry",
                                                        "analyze_image",
                                                        "measure_text",
                                                        "salient_objects",
                                                        "analyze_accessibility",
                                                        "microphone_permission",
                                                        "request_microphone_permission",
                                                        "start_audio_recording",
                                                        "prepare_audio_recording",
                                                        "microphones",
                                                        "output_volume",
                                                        "speech_executables",
                                                        "model_paths",
                                                        "terminate_child",
                                                        "clipboard_write_image",
                                                        "clipboard_write_files",
                                                        "dismiss_card",
                                                        "preview_capacity",
                                                        "preview_displays",
                                                        "preview_hovered",
                                                        "preview_pointer",
                                                        "resize_pin",
                                                        "screenshot_file_name",
                                                        "draws_cards",
                                                        "prepare_cards",
                                                        "show_card",
                                                        "update_card",
                                                        "prepare_card",
                                                        "configure_card",
                                                        "place_card_column",
                                                        "push_card_column",
                                                        "drag_out",
                                                        "drag_files"};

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

// ---- default bodies ---------------------------------------------------------------------

std::chrono::milliseconds Platform::menu_capture_delay() { return std::chrono::milliseconds(0); }

Result<ProcessCommand> Platform::video_helper_command(const AppHandle&) {
  auto resources = paths::resource_dir();
  if (!resources) return std::unexpected(PlatformError(resources.error()));
  auto helper = *resources / "native" / "quorbit-video-capture";
  std::error_code ec;
  if (std::filesystem::is_regular_file(helper, ec)) return ProcessCommand{helper.string(), {}};
  return std::unexpected(
      PlatformError::native("The video capture helper is missing. Reinstall Quorbit to record video."));
}

// The headless shell has no tray, so there is no "main" icon to update.
void Platform::update_video_indicator(const AppHandle&, std::string_view, std::string_view) {}

StaticImage Platform::tray_icon() { return {icon_edge, icon_edge, icon(false).data()}; }
StaticImage Platform::tray_update_icon() { return {icon_edge, icon_edge, icon(true).data()}; }
bool Platform::tray_menu_on_left_click() { return true; }

std::string Platform::tray_menu_label(std::string_view label, std::string_view binding_display) {
  return std::string(label) + "   " + std::string(binding_display);
}

std::string Platform::menu_text(std::string_view text) { return std::string(text); }
std::string Platform::tray_quit_accelerator() { return "CmdOrCtrl+Q"; }

Result<std::future<std::optional<std::string>>> Platform::notify(const AppHandle&, const Notice&) {
  return std::unexpected(PlatformError::unsupported("Notifications"));
}

Result<> Platform::show_window_menu(std::string_view) {
  return std::unexpected(PlatformError::unsupported("Window menu"));
}

Result<std::string> Platform::default_screenshot_directory(const AppHandle&) {
  auto desktop = paths::desktop_dir();
  if (!desktop) return std::unexpected(PlatformError(desktop.error()));
  return desktop->string();
}

std::optional<std::string> Platform::default_recording_directory(const AppHandle&) { return std::nullopt; }

Result<std::string> Platform::data_directory(const AppHandle&) {
  auto data = paths::data_dir();
  if (!data) return std::unexpected(PlatformError(data.error()));
  return data->string();
}

WindowSpec Platform::window_builder(WindowSpec builder) { return builder; }
Result<> Platform::focus_library(const AppHandle& app) { return focus_window(app, "library"); }
Result<> Platform::focus_onboarding(const AppHandle& app) { return focus_window(app, "onboarding"); }
std::optional<std::string> Platform::hotkey_failure_help(std::string_view) { return std::nullopt; }

Result<> Platform::open_hotkey_settings(const AppHandle&) {
  return std::unexpected(PlatformError::unsupported("Keyboard settings"));
}

Result<> Platform::prepare_card(const AppHandle&, std::string_view) { return {}; }
Result<> Platform::push_card_column(const AppHandle&) { return {}; }

// ---- factory ------------------------------------------------------------------------------

std::unique_ptr<Platform> current() {
  // QUORBIT_HEADLESS=1 keeps a machine with a display headless (the browser tests).
  const char* headless = std::getenv("QUORBIT_HEADLESS");
  if (headless && std::string_view(headless) == "1") return std::make_unique<HeadlessDesktopPlatform>();
  if (LinuxPlatform::display_available()) return std::make_unique<LinuxPlatform>();
  return std::make_unique<HeadlessDesktopPlatform>();
}

bool clipboard_palette_supported(Platform& platform) {
  static std::once_flag once;
  static bool supported = false;
  std::call_once(once, [&] { supported = platform.supports_clipboard_palette(); });
  return supported;
}

}  // namespace quorbit::platform
