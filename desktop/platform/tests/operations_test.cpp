// The platform interface: its operations in order, the headless platform's record and
// script, the default bodies, the error sentences and the shared records' JSON.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "desktop/app/platform_choice.h"
#include "desktop/platform/platform.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::platform {
namespace {

using desktop::window_shell::App;
using desktop::window_shell::HeadlessBackend;

// One row of the table: the name is compared with both the header's numbering and the platform's
// own record, and the call is what produces that record.
struct Op {
  // A view is enough, because each name is a string literal and lives as long as the program.
  std::string_view name;
  // Every call takes the handle, whether its operation needs it or not, so that all rows share one
  // signature. The result is thrown away, since only the record is checked.
  std::function<void(HeadlessPlatform&, const desktop::window_shell::AppHandle&)> call;
};

// Every operation called through the interface with empty arguments, in the order of
// declaration. Compiling this table is what proves each name is on the interface.
const std::vector<Op> every_operation = {
    {"menu_capture_delay", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.menu_capture_delay(); }},
    {"video_helper_command", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.video_helper_command(app); }},
    {"update_video_indicator", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.update_video_indicator(app, {}, {}); }},
    {"present_video_overlay", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.present_video_overlay(app, {}); }},
    {"clear_video_overlay", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.clear_video_overlay(app, {}); }},
    {"tray_icon", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.tray_icon(); }},
    {"tray_update_icon", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.tray_update_icon(); }},
    {"mark_tray_update", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.mark_tray_update({}, {}); }},
    {"tray_icon_is_template", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.tray_icon_is_template(); }},
    {"set_tray_menu_icons", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.set_tray_menu_icons({}, {}); }},
    {"tray_menu_on_left_click", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.tray_menu_on_left_click(); }},
    {"tray_menu_label", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.tray_menu_label({}, {}); }},
    {"menu_text", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.menu_text({}); }},
    {"tray_quit_accelerator", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.tray_quit_accelerator(); }},
    {"notify", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.notify(app, {}); }},
    {"window_chrome", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.window_chrome({}); }},
    {"presence", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.presence(); }},
    {"play_sound", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.play_sound(app, {}); }},
    {"haptic_tap", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.haptic_tap(app); }},
    {"hud_backdrop", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.hud_backdrop(); }},
    {"fill_window_with_glass", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.fill_window_with_glass(app, {}, {}); }},
    {"set_glass_region", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.set_glass_region(app, {}, {}, {}); }},
    {"chrome_window_builder", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.chrome_window_builder({}, {}); }},
    {"show_window_menu", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.show_window_menu({}); }},
    {"default_screenshot_directory", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.default_screenshot_directory(app); }},
    {"default_recording_directory", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.default_recording_directory(app); }},
    {"data_directory", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.data_directory(app); }},
    {"configure_webview", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.configure_webview({}); }},
    {"keyboard_focus_application", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.keyboard_focus_application(); }},
    {"activate_application", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.activate_application({}); }},
    {"can_post_paste_keystroke", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.can_post_paste_keystroke(); }},
    {"post_paste_keystroke", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.post_paste_keystroke({}); }},
    {"pasteboard_change_count", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.pasteboard_change_count(); }},
    {"read_pasteboard", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.read_pasteboard(); }},
    {"write_pasteboard", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.write_pasteboard({}, {}, {}); }},
    {"is_terminal_application", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.is_terminal_application({}); }},
    {"application_icon_png", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.application_icon_png({}, {}); }},
    {"application_at_path", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.application_at_path({}); }},
    {"application_name", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.application_name({}); }},
    {"terminal_agent_session", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.terminal_agent_session({}); }},
    {"focused_text_target", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.focused_text_target(); }},
    {"prepare_text_target", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.prepare_text_target({}); }},
    {"insert_text", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.insert_text({}, {}); }},
    {"selected_text", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.selected_text(); }},
    {"replace_selection", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.replace_selection({}, {}, {}); }},
    {"secure_keyboard_entry_active", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.secure_keyboard_entry_active(); }},
    {"supports_clipboard_palette", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.supports_clipboard_palette(); }},
    {"configure_palette_window", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.configure_palette_window(app, {}); }},
    {"present_palette_window", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.present_palette_window(app, {}, {}, {}, {}, {}); }},
    {"palette_window_is_key_on_active_space", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.palette_window_is_key_on_active_space(app, {}); }},
    {"retake_palette_keyboard", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.retake_palette_keyboard(app, {}); }},
    {"configure_app", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.configure_app(app); }},
    {"set_show_in_dock", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.set_show_in_dock(app, {}); }},
    {"set_dock_icon", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.set_dock_icon(app, {}); }},
    {"handle_run_event", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.handle_run_event(app, {}); }},
    {"library_source_icon", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.library_source_icon({}); }},
    {"symbol_images", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.symbol_images({}, {}); }},
    {"window_builder", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.window_builder({}); }},
    {"library_window_builder", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.library_window_builder({}); }},
    {"focus_window", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.focus_window(app, {}); }},
    {"focus_library", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.focus_library(app); }},
    {"place_on_display", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.place_on_display(app, {}, {}); }},
    {"focus_onboarding", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.focus_onboarding(app); }},
    {"hold_foreground_windows", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.hold_foreground_windows(app, {}, {}); }},
    {"foreground_window_focus_changed", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.foreground_window_focus_changed(app, {}, {}); }},
    {"editor_window_builder", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.editor_window_builder({}); }},
    {"configure_editor_window", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.configure_editor_window(app, {}); }},
    {"destroy_parked_editor", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.destroy_parked_editor(app, {}); }},
    {"toggle_activity", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.toggle_activity(app); }},
    {"debug_report", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.debug_report(app); }},
    {"window_is_visible", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.window_is_visible(app, {}); }},
    {"set_window_visible", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.set_window_visible(app, {}, {}); }},
    {"voice_pointer", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.voice_pointer(); }},
    {"prepare_voice_input", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.prepare_voice_input(app); }},
    {"begin_voice_input", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.begin_voice_input(app, {}); }},
    {"finish_voice_input", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.finish_voice_input(app, {}); }},
    {"configure_voice_overlay", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.configure_voice_overlay(app, {}, {}); }},
    {"reveal_voice_overlay_content", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.reveal_voice_overlay_content(app, {}); }},
    {"conceal_voice_overlay_content", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.conceal_voice_overlay_content(app, {}); }},
    {"prepare_voice_hud", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.prepare_voice_hud(app); }},
    {"present_voice_hud", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.present_voice_hud(app, {}); }},
    {"voice_display", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.voice_display(app); }},
    {"capture_voice_display", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.capture_voice_display(app, {}); }},
    {"voice_source_context", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.voice_source_context(app, {}, {}); }},
    {"capture_source_snapshot", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.capture_source_snapshot({}); }},
    {"enrich_capture_sources", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.enrich_capture_sources({}, {}); }},
    {"enrich_capture_sources_after_preview", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.enrich_capture_sources_after_preview({}, {}); }},
    {"voice_source_icons", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.voice_source_icons({}); }},
    {"prepare_text_recognition", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.prepare_text_recognition(); }},
    {"open_accessibility_settings", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.open_accessibility_settings(); }},
    {"capture_region", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.capture_region(); }},
    {"capture_window", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.capture_window(app); }},
    {"capture_window_at_pointer", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.capture_window_at_pointer({}, {}, {}); }},
    {"scrolling_target", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.scrolling_target({}, {}); }},
    {"scrolling_frame", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.scrolling_frame({}, {}); }},
    {"scrolling_step", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.scrolling_step({}, {}); }},
    {"scrolling_automatic_available", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.scrolling_automatic_available(); }},
    {"scrolling_at_end", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.scrolling_at_end({}); }},
    {"present_scroll_shade", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.present_scroll_shade(app, {}); }},
    {"clear_scroll_shade", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.clear_scroll_shade(app); }},
    {"capture_text_region", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.capture_text_region(); }},
    {"recognize_text", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.recognize_text({}); }},
    {"classify_image", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.classify_image({}); }},
    {"capture_color_picker", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.capture_color_picker(app); }},
    {"configure_color_picker", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.configure_color_picker(app, {}, {}); }},
    {"reuses_color_picker", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.reuses_color_picker(); }},
    {"prepare_color_picker", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.prepare_color_picker(app, {}); }},
    {"stage_color_picker", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.stage_color_picker(app, {}); }},
    {"present_color_picker", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.present_color_picker(app, {}); }},
    {"hide_color_picker", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.hide_color_picker(app, {}); }},
    {"color_picker_pointer", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.color_picker_pointer(app, {}); }},
    {"activation_snapshot", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.activation_snapshot(app); }},
    {"restore_activation", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.restore_activation(app, {}); }},
    {"capture_full", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.capture_full(); }},
    {"exclude_windows_from_capture", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.exclude_windows_from_capture(app, {}); }},
    {"restore_windows_to_capture", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.restore_windows_to_capture(app, {}); }},
    {"legacy_settings", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.legacy_settings(); }},
    {"login_item_enabled", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.login_item_enabled(); }},
    {"set_login_item_enabled", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.set_login_item_enabled({}); }},
    {"register_hotkey", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.register_hotkey(app, {}, {}, {}); }},
    {"unregister_hotkey", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.unregister_hotkey(app, {}); }},
    {"hotkey_failure_help", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.hotkey_failure_help({}); }},
    {"open_hotkey_settings", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.open_hotkey_settings(app); }},
    {"record_shortcut", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.record_shortcut(app, {}); }},
    {"window_geometry", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.window_geometry(); }},
    {"analyze_image", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.analyze_image({}); }},
    {"measure_text", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.measure_text({}, {}); }},
    {"salient_objects", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.salient_objects({}, {}); }},
    {"analyze_accessibility", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.analyze_accessibility({}, {}, {}, {}); }},
    {"microphone_permission", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.microphone_permission(); }},
    {"request_microphone_permission", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.request_microphone_permission({}); }},
    {"start_audio_recording", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.start_audio_recording({}); }},
    {"prepare_audio_recording", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.prepare_audio_recording({}); }},
    {"microphones", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.microphones(); }},
    {"output_volume", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.output_volume(); }},
    {"speech_executables", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.speech_executables(); }},
    {"model_paths", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.model_paths(app); }},
    {"terminate_child", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.terminate_child({}); }},
    {"clipboard_write_image", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.clipboard_write_image({}); }},
    {"clipboard_write_files", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.clipboard_write_files({}); }},
    {"dismiss_card", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.dismiss_card(app, {}); }},
    {"preview_capacity", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.preview_capacity(app); }},
    {"preview_displays", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.preview_displays(app); }},
    {"preview_hovered", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.preview_hovered(app, {}); }},
    {"preview_pointer", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.preview_pointer(app, {}); }},
    {"resize_pin", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.resize_pin(app, {}, {}, {}, {}); }},
    {"screenshot_file_name", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.screenshot_file_name(); }},
    {"draws_cards", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.draws_cards(); }},
    {"prepare_cards", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.prepare_cards(app); }},
    {"show_card", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.show_card(app, {}, {}); }},
    {"update_card", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.update_card(app, {}, {}); }},
    {"prepare_card", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.prepare_card(app, {}); }},
    {"configure_card", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.configure_card(app, {}, {}, {}, {}, {}); }},
    {"place_card_column", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.place_card_column(app, {}, {}, {}); }},
    {"push_card_column", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.push_card_column(app); }},
    {"drag_out", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.drag_out(app, {}, {}); }},
    {"drag_files", [](HeadlessPlatform& p, const desktop::window_shell::AppHandle& app) { (void)app; (void)p.drag_files(app, {}, {}); }},
};

// The operations as the kind headers number them ("/* N */ virtual … name("), by number.
std::map<int, std::string> numbered_operations() {
  static const std::regex declaration(R"(/\*\s*(\d+)\s*\*/\s*virtual\s[^(]*?\b(\w+)\s*\()");
  // Directory entries come in no fixed order. The map sorts by number, which the test uses to read
  // the lowest and highest from its two ends.
  std::map<int, std::string> numbered;
  // Reads the headers from the source tree while the test runs, so that folder has to exist then;
  // the iterator throws if it does not. Subfolders are not entered, so an operation declared in
  // one would not be counted.
  for (const auto& entry : std::filesystem::directory_iterator(QUORBIT_SOURCE_DIR "/desktop/platform")) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    // The empty braces are the end-of-stream iterator, so this reads the whole file. The text
    // needs its own name because the matches below point into it and are valid only while it
    // lives.
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // A default-made iterator marks the end of the matches, so a header without numbered
    // operations simply adds nothing.
    for (std::sregex_iterator m(text.begin(), text.end(), declaration), end; m != end; ++m) {
      // emplace() keeps the first entry when a number is already taken. In that case "fresh" is
      // false and "at" points to the earlier operation, which lets the message give both names.
      auto [at, fresh] = numbered.emplace(std::stoi((*m)[1]), (*m)[2]);
      // An expectation and not an assertion, so one run reports all the numbers given twice.
      EXPECT_TRUE(fresh) << "number " << at->first << " is given twice, to " << at->second << " and " << (*m)[2];
    }
  }
  // A number that was given twice appears once here, so the count checked by the caller drops
  // below the number of declarations.
  return numbered;
}

// A new operation needs three things together: a numbered declaration in a kind header, a row in
// the table at the matching place, and a record made by the headless platform. The counts below
// then have to be raised too.
TEST(PlatformOperations, All157AreOnTheInterfaceInOrderAndRecordedByTheHeadlessPlatform) {
  // The sizes are asserted first, because the loop further down pairs table rows with header
  // numbers by position and would report a long run of mismatches after one missing row.
  ASSERT_EQ(every_operation.size(), 157u);
  auto numbered = numbered_operations();
  ASSERT_EQ(numbered.size(), 157u);
  // Together with the count this rules out gaps: 157 different whole numbers with 1 as the lowest
  // and 157 as the highest must be all of 1 to 157. If 40 were skipped and 158 used, the count
  // would still be right but the highest would not.
  EXPECT_EQ(numbered.begin()->first, 1);
  EXPECT_EQ(numbered.rbegin()->first, 157);
  std::set<std::string_view> unique;
  for (const auto& op : every_operation) unique.insert(op.name);
  // A row copied without changing its name makes the set smaller than the table.
  EXPECT_EQ(unique.size(), 157u);

  // The operations want an application handle, and a headless backend provides one without a
  // display. The application is made once and has to outlive all the calls below.
  App app(std::make_unique<HeadlessBackend>(HeadlessBackend::Options{}));
  HeadlessPlatform headless;
  // Both names mean the same object: the operations are called through this one, and the record is
  // cleared and read through the other.
  HeadlessPlatform& platform = headless;
  // Rows count from 0 and the headers from 1, so row 0 is operation 1 and row 156 is operation
  // 157.
  for (std::size_t i = 0; i < every_operation.size(); ++i) {
    // Adds the operation's name to any failure inside this pass, which the bare comparisons on the
    // record would not show.
    SCOPED_TRACE(every_operation[i].name);
    // Looking up a missing number in the map creates an empty name, so a gap would show here as a
    // mismatch and not as a crash.
    EXPECT_EQ(every_operation[i].name, numbered[int(i) + 1]);
    // The record grows with every call. Without clearing it, the first entry would stay that of
    // the first operation for the whole loop.
    headless.clear_calls();
    // The arguments are empty, so each operation has to put up with empty texts, zero sizes and
    // missing handlers, at least far enough to make its record and return.
    every_operation[i].call(platform, app.handle());
    auto calls = headless.calls();
    // Stops the test at an operation that records nothing, because front() must not be called on
    // an empty list.
    ASSERT_FALSE(calls.empty());
    // Only the first entry is compared. A default body may call further operations, as
    // focus_library does with focus_window, and those follow it in the record.
    EXPECT_EQ(calls.front(), every_operation[i].name);
  }
}

// Nothing is scripted here, so the answers are those given when a platform supplies nothing of its
// own. They fall into two groups: operations that fail with a sentence, and operations whose plain
// answer is good enough to go on with.
TEST(PlatformDefaults, FailingDefaultsSayWhatIsNotImplemented) {
  App app(std::make_unique<HeadlessBackend>(HeadlessBackend::Options{}));
  HeadlessPlatform p;
  // The sentences share one ending and differ in the subject, which is a readable name such as
  // "Notifications" and not the name of the operation. These texts are compared whole, so a change
  // of wording has to be made here too.
  EXPECT_EQ(p.notify(app.handle(), Notice{"t", {}, {}}).error().display(),
            "Notifications is not implemented on this platform yet");
  EXPECT_EQ(p.show_window_menu("library").error().display(), "Window menu is not implemented on this platform yet");
  EXPECT_EQ(p.open_hotkey_settings(app.handle()).error().display(),
            "Keyboard settings is not implemented on this platform yet");
  // The default writes the shortcut into the label itself, after three spaces.
  EXPECT_EQ(p.tray_menu_label("Settings…", "Ctrl+,"), "Settings…   Ctrl+,");
  EXPECT_EQ(p.tray_quit_accelerator(), "CmdOrCtrl+Q");
  // Zero means that a capture started from a menu does not wait.
  EXPECT_EQ(p.menu_capture_delay().count(), 0);
  // No directory is an ordinary answer here, so a caller has to be ready to choose another place.
  EXPECT_FALSE(p.default_recording_directory(app.handle()));
  // Having nothing to prepare counts as success, so a caller need not treat a platform without
  // this step as a failure.
  EXPECT_TRUE(p.prepare_card(app.handle(), "preview-1"));
}

TEST(PlatformDefaults, FocusLibraryAndOnboardingFocusThoseWindows) {
  App app(std::make_unique<HeadlessBackend>(HeadlessBackend::Options{}));
  HeadlessPlatform p;
  // Only focus_window is scripted to fail, so this sentence can reach the caller of focus_library
  // only if the one calls the other and passes its error on. The type is written out because the
  // unexpected value alone does not say which Result it belongs to.
  p.script<Result<>>("focus_window", std::unexpected(PlatformError::native("no window")));
  EXPECT_EQ(p.focus_library(app.handle()).error().display(), "no window");
  // The outer operation is recorded before the inner one. The test of all operations relies on the
  // same order when it looks at the first entry.
  EXPECT_EQ(p.calls(), (std::vector<std::string>{"focus_library", "focus_window"}));
}

// The lookup goes through three states of one path: nothing there, a folder, and a regular file.
// The same platform object answers each time, so an earlier miss must not be remembered.
TEST(PlatformDefaults, VideoHelperMissingIsANativeErrorWithTheReinstallSentence) {
  App app(std::make_unique<HeadlessBackend>(HeadlessBackend::Options{}));
  // The process number keeps test processes that run at the same time from sharing, and deleting,
  // one folder.
  auto dir = std::filesystem::temp_directory_path() / ("quorbit-res-" + std::to_string(::getpid()));
  // Makes the outer folder and "native" in one call, so that the helper itself is the only thing
  // missing in the first lookup.
  std::filesystem::create_directories(dir / "native");
  // Has to be set before the first lookup, which then searches this folder. The 1 replaces a value
  // that is already there.
  setenv("QUORBIT_RESOURCE_DIR", dir.c_str(), 1);
  HeadlessPlatform p;
  auto missing = p.video_helper_command(app.handle());
  // Asserted, because the next two lines read the error, which exists only when the lookup failed.
  ASSERT_FALSE(missing);
  // The kind is checked as well as the sentence, since two errors may read alike and still be
  // handled differently.
  EXPECT_EQ(missing.error().kind(), PlatformError::Kind::native);
  EXPECT_EQ(missing.error().display(), "The video capture helper is missing. Reinstall Quorbit to record video.");
  // A folder of that name is not the helper either; a regular file is.
  std::filesystem::create_directories(dir / "native" / "quorbit-video-capture");
  // The path exists now, so this fails only if the lookup asks what kind of entry it is and not
  // merely whether there is one.
  EXPECT_FALSE(p.video_helper_command(app.handle()));
  // Frees the name: a file cannot be created where a folder stands. remove() is enough because the
  // folder is empty.
  std::filesystem::remove(dir / "native" / "quorbit-video-capture");
  { std::ofstream(dir / "native" / "quorbit-video-capture") << "#!/bin/sh\n"; }
  // The stream above lives in its own braces, so it is closed and the file complete before this
  // lookup.
  auto found = p.video_helper_command(app.handle());
  // Asserted, because the lines below read through the result, which holds a command only on
  // success.
  ASSERT_TRUE(found);
  // The full path is expected, so the helper is started from the resource folder and not searched
  // for by name.
  EXPECT_EQ(found->program, (dir / "native" / "quorbit-video-capture").string());
  EXPECT_TRUE(found->args.empty());
  // The variable belongs to the whole process, so it is taken away before the folder it names, or
  // later tests would be pointed at a folder that is gone.
  unsetenv("QUORBIT_RESOURCE_DIR");
  std::filesystem::remove_all(dir);
}

// The checks run pixel by pixel in one pass: the colour of each pixel is tested on its own, while
// the two flags gather what has to be true somewhere in the picture.
TEST(PlatformDefaults, TrayIconsAre48SquareBlackOnTransparentAndDiffer) {
  HeadlessPlatform p;
  auto normal = p.tray_icon();
  auto update = p.tray_update_icon();
  // The sizes are asserted because the loop below takes its bounds from them when it reads the
  // pixels.
  ASSERT_EQ(normal.width, 48u);
  ASSERT_EQ(normal.height, 48u);
  // Four bytes a pixel: 48 × 48 × 4 = 9216.
  std::size_t bytes = normal.width * normal.height * 4;
  EXPECT_EQ(bytes, 9216u);
  bool any_ink = false, differ = false;
  // Each step is one pixel: bytes i to i + 2 are its colour and byte i + 3 its opacity.
  for (std::size_t i = 0; i < bytes; i += 4) {
    // The three values joined by OR are zero only if each of them is zero, so one comparison
    // proves the pixel black, even where it is fully transparent.
    EXPECT_EQ(normal.pixels[i] | normal.pixels[i + 1] | normal.pixels[i + 2], 0);
    // An entirely transparent picture would pass the check for black, so at least one pixel has to
    // be visible.
    any_ink |= normal.pixels[i + 3] != 0;
    // Only the opacity is compared, because in a black picture the shape lies there and nowhere
    // else. One differing pixel is enough.
    differ |= normal.pixels[i + 3] != update.pixels[i + 3];
  }
  EXPECT_TRUE(any_ink);
  EXPECT_TRUE(differ);
  EXPECT_EQ(p.tray_icon().pixels, normal.pixels);  // lent, not copied
}

// The same operation is asked before and after it is scripted, which shows that a script replaces
// the default answer and that the record counts both calls.
TEST(HeadlessPlatform, AnswersScriptedValuesAndHonestDefaults) {
  HeadlessPlatform p;
  // Unscripted, the sentence starts with the operation's own name, unlike the default bodies with
  // their readable subjects. A failing test therefore shows which operation still needs a script.
  EXPECT_EQ(p.capture_full().error().display(), "capture_full is not implemented on this platform yet");
  EXPECT_FALSE(p.draws_cards());
  // An operation without an error to return answers with the value that promises least, so code
  // under test does not go on as if a microphone were there.
  EXPECT_EQ(p.microphone_permission(), MicrophonePermission::unavailable);
  // The type is given in full, as the operation returns it: a bare Capture would not say that it
  // stands inside a Result.
  p.script<Result<Capture>>("capture_full", Capture{core::geometry::Rect{0, 0, 2, 2}, "png", nullptr, 2, 2});
  EXPECT_EQ(p.capture_full()->png, "png");
  // Here too the type is the operation's own, an optional text, though the value handed over is a
  // plain string.
  p.script<std::optional<std::string>>("selected_text", std::string("hello"));
  EXPECT_EQ(p.selected_text(), "hello");
  // Counts the failed call before the script as well as the scripted one, so 1 + 1 = 2. Scripting
  // an answer does not reset the record.
  EXPECT_EQ(p.count("capture_full"), 2u);
}

// Follows one shortcut through its life: registered, fired, unregistered, then fired again without
// effect.
TEST(HeadlessPlatform, RegisteredHotkeysFireTheirHandlerUntilUnregistered) {
  App app(std::make_unique<HeadlessBackend>(HeadlessBackend::Options{}));
  HeadlessPlatform p;
  // The handler appends to this list through a reference, so it may run only while the list is
  // alive.
  std::vector<HotkeyAction> fired;
  // Asserted, because without a registered handler the rest of the test would say nothing.
  ASSERT_TRUE(p.register_hotkey(app.handle(), HotkeyAction::OpenSettings, "Ctrl+,",
                                [&](HotkeyAction a) { fired.push_back(a); }));
  // True tells that a handler was there to be called. The key text plays no part: the shortcut is
  // fired by its action.
  EXPECT_TRUE(p.fire_hotkey(HotkeyAction::OpenSettings));
  ASSERT_TRUE(p.unregister_hotkey(app.handle(), HotkeyAction::OpenSettings));
  // False, and not a failure: firing an action without a handler is allowed and does nothing.
  EXPECT_FALSE(p.fire_hotkey(HotkeyAction::OpenSettings));
  // Exactly one entry. A second would mean that the handler was still called after it was
  // unregistered, whatever fire_hotkey answered.
  EXPECT_EQ(fired, std::vector<HotkeyAction>{HotkeyAction::OpenSettings});
}

// The application keeps one Shell and hands it out by type, so all code that holds a handle
// reaches the same platform object.
TEST(ShellState, HoldsTheOnePlatformObject) {
  App app(std::make_unique<HeadlessBackend>(HeadlessBackend::Options{}));
  auto h = app.handle();
  // The first Shell is accepted. Asserted, because state<Shell>() below needs one to be there.
  ASSERT_TRUE(h.manage(std::make_shared<Shell>(current())));
  // Goes the whole way that callers take, from the handle to the Shell and from there to one kind.
  EXPECT_TRUE(h.state<Shell>().tray->tray_menu_on_left_click());
  EXPECT_FALSE(h.manage(std::make_shared<Shell>()));  // never replaced
  // The refused Shell was empty, so a platform that is still set proves the first one stayed. The
  // answer of manage() alone would not show that.
  EXPECT_TRUE(h.state<Shell>().platform);
  EXPECT_TRUE(h.state<Shell>().capabilities.clipboard_palette) << "asked once, when the Shell is made";
}

}  // namespace
}  // namespace quorbit::platform
