// Who builds each platform operation on Linux. See operations.h.
#include "desktop/platform/linux/operations.h"

namespace quorbit::platform::linux_platform {

// clang-format off
const std::array<Operation, 157> operations{{
    {"menu_capture_delay", Owner::interface, true},
    {"video_helper_command", Owner::integration, true},
    {"update_video_indicator", Owner::tray, true},
    {"present_video_overlay", Owner::screen_recording, false},
    {"clear_video_overlay", Owner::screen_recording, false},
    {"tray_icon", Owner::tray, true},
    {"tray_update_icon", Owner::tray, true},
    {"mark_tray_update", Owner::tray, false},
    {"tray_icon_is_template", Owner::tray, false},
    {"set_tray_menu_icons", Owner::tray, false},
    {"tray_menu_on_left_click", Owner::tray, true},
    {"tray_menu_label", Owner::tray, true},
    {"menu_text", Owner::tray, true},
    {"tray_quit_accelerator", Owner::tray, true},
    {"notify", Owner::interface, true},
    {"window_chrome", Owner::window_shell, false},
    {"presence", Owner::integration, false},
    {"play_sound", Owner::tray, false},
    {"haptic_tap", Owner::tray, false},
    {"hud_backdrop", Owner::window_shell, false},
    {"fill_window_with_glass", Owner::window_shell, false},
    {"set_glass_region", Owner::window_shell, false},
    {"chrome_window_builder", Owner::window_shell, false},
    {"show_window_menu", Owner::window_shell, true},
    {"default_screenshot_directory", Owner::integration, true},
    {"default_recording_directory", Owner::integration, true},
    {"data_directory", Owner::integration, true},
    {"configure_webview", Owner::window_shell, false},
    {"keyboard_focus_application", Owner::integration, false},
    {"activate_application", Owner::integration, false},
    {"can_post_paste_keystroke", Owner::integration, false},
    {"post_paste_keystroke", Owner::dictation, false},
    {"pasteboard_change_count", Owner::clipboard_history, false},
    {"read_pasteboard", Owner::clipboard_history, false},
    {"write_pasteboard", Owner::clipboard_history, false},
    {"is_terminal_application", Owner::dictation, false},
    {"application_icon_png", Owner::integration, false},
    {"application_at_path", Owner::integration, false},
    {"application_name", Owner::integration, false},
    {"terminal_agent_session", Owner::dictation, false},
    {"focused_text_target", Owner::dictation, false},
    {"prepare_text_target", Owner::dictation, false},
    {"insert_text", Owner::dictation, false},
    {"selected_text", Owner::dictation, false},
    {"replace_selection", Owner::dictation, false},
    {"secure_keyboard_entry_active", Owner::dictation, false},
    {"supports_clipboard_palette", Owner::clipboard_history, false},
    {"configure_palette_window", Owner::clipboard_history, false},
    {"present_palette_window", Owner::clipboard_history, false},
    {"palette_window_is_key_on_active_space", Owner::clipboard_history, false},
    {"retake_palette_keyboard", Owner::clipboard_history, false},
    {"configure_app", Owner::integration, false},
    {"set_show_in_dock", Owner::integration, false},
    {"set_dock_icon", Owner::tray, false},
    {"handle_run_event", Owner::integration, false},
    {"library_source_icon", Owner::window_shell, false},
    {"symbol_images", Owner::tray, false},
    {"window_builder", Owner::interface, true},
    {"library_window_builder", Owner::window_shell, false},
    {"focus_window", Owner::window_shell, false},
    {"focus_library", Owner::window_shell, true},
    {"place_on_display", Owner::window_shell, false},
    {"focus_onboarding", Owner::window_shell, true},
    {"hold_foreground_windows", Owner::window_shell, false},
    {"foreground_window_focus_changed", Owner::window_shell, false},
    {"editor_window_builder", Owner::window_shell, false},
    {"configure_editor_window", Owner::window_shell, false},
    {"destroy_parked_editor", Owner::window_shell, false},
    {"toggle_activity", Owner::window_shell, false},
    {"debug_report", Owner::window_shell, false},
    {"window_is_visible", Owner::window_shell, false},
    {"set_window_visible", Owner::window_shell, false},
    {"voice_pointer", Owner::voice_capture, false},
    {"prepare_voice_input", Owner::voice_capture, false},
    {"begin_voice_input", Owner::voice_capture, false},
    {"finish_voice_input", Owner::voice_capture, false},
    {"configure_voice_overlay", Owner::voice_capture, false},
    {"reveal_voice_overlay_content", Owner::voice_capture, false},
    {"conceal_voice_overlay_content", Owner::voice_capture, false},
    {"prepare_voice_hud", Owner::voice_capture, false},
    {"present_voice_hud", Owner::voice_capture, false},
    {"voice_display", Owner::voice_capture, false},
    {"capture_voice_display", Owner::screen_capture, false},
    {"voice_source_context", Owner::screen_understanding, false},
    {"capture_source_snapshot", Owner::screen_capture, false},
    {"enrich_capture_sources", Owner::screen_understanding, false},
    {"enrich_capture_sources_after_preview", Owner::screen_understanding, false},
    {"voice_source_icons", Owner::screen_capture, false},
    {"prepare_text_recognition", Owner::screen_understanding, false},
    {"open_accessibility_settings", Owner::screen_understanding, false},
    {"capture_region", Owner::screen_capture, false},
    {"capture_window", Owner::screen_capture, false},
    {"capture_window_at_pointer", Owner::screen_capture, false},
    {"scrolling_target", Owner::scrolling_capture, false},
    {"scrolling_frame", Owner::scrolling_capture, false},
    {"scrolling_step", Owner::scrolling_capture, false},
    {"scrolling_automatic_available", Owner::integration, false},
    {"scrolling_at_end", Owner::scrolling_capture, false},
    {"present_scroll_shade", Owner::scrolling_capture, false},
    {"clear_scroll_shade", Owner::scrolling_capture, false},
    {"capture_text_region", Owner::screen_capture, false},
    {"recognize_text", Owner::screen_understanding, false},
    {"classify_image", Owner::screen_understanding, false},
    {"capture_color_picker", Owner::export_and_color_picker, false},
    {"configure_color_picker", Owner::export_and_color_picker, false},
    {"reuses_color_picker", Owner::export_and_color_picker, false},
    {"prepare_color_picker", Owner::export_and_color_picker, false},
    {"stage_color_picker", Owner::export_and_color_picker, false},
    {"present_color_picker", Owner::export_and_color_picker, false},
    {"hide_color_picker", Owner::export_and_color_picker, false},
    {"color_picker_pointer", Owner::export_and_color_picker, false},
    {"activation_snapshot", Owner::export_and_color_picker, false},
    {"restore_activation", Owner::export_and_color_picker, false},
    {"capture_full", Owner::screen_capture, false},
    {"exclude_windows_from_capture", Owner::window_shell, false},
    {"restore_windows_to_capture", Owner::window_shell, false},
    {"legacy_settings", Owner::integration, false},
    {"login_item_enabled", Owner::integration, false},
    {"set_login_item_enabled", Owner::integration, false},
    {"register_hotkey", Owner::shortcuts, false},
    {"unregister_hotkey", Owner::shortcuts, false},
    {"hotkey_failure_help", Owner::shortcuts, true},
    {"open_hotkey_settings", Owner::shortcuts, true},
    {"record_shortcut", Owner::shortcuts, false},
    {"window_geometry", Owner::screen_understanding, false},
    {"analyze_image", Owner::screen_understanding, false},
    {"measure_text", Owner::screen_understanding, false},
    {"salient_objects", Owner::screen_understanding, false},
    {"analyze_accessibility", Owner::screen_understanding, false},
    {"microphone_permission", Owner::dictation, false},
    {"request_microphone_permission", Owner::dictation, false},
    {"start_audio_recording", Owner::dictation, false},
    {"prepare_audio_recording", Owner::dictation, false},
    {"microphones", Owner::dictation, false},
    {"output_volume", Owner::dictation, false},
    {"speech_executables", Owner::integration, false},
    {"model_paths", Owner::integration, false},
    {"terminate_child", Owner::integration, false},
    {"clipboard_write_image", Owner::clipboard_history, false},
    {"clipboard_write_files", Owner::clipboard_history, false},
    {"dismiss_card", Owner::preview_cards, false},
    {"preview_capacity", Owner::preview_cards, false},
    {"preview_displays", Owner::preview_cards, false},
    {"preview_hovered", Owner::preview_cards, false},
    {"preview_pointer", Owner::preview_cards, false},
    {"resize_pin", Owner::preview_cards, false},
    {"screenshot_file_name", Owner::preview_cards, false},
    {"draws_cards", Owner::native_cards, false},
    {"prepare_cards", Owner::native_cards, false},
    {"show_card", Owner::native_cards, false},
    {"update_card", Owner::native_cards, false},
    {"prepare_card", Owner::preview_cards, true},
    {"configure_card", Owner::preview_cards, false},
    {"place_card_column", Owner::preview_cards, false},
    {"push_card_column", Owner::preview_cards, true},
    {"drag_out", Owner::preview_cards, false},
    {"drag_files", Owner::preview_cards, false},
}};
// clang-format on

std::string_view owner_name(Owner owner) {
  // There is no default label on purpose of checking: a compiler that warns about unhandled
  // enumerators can then point here when Owner grows. Each case returns a view of a string
  // literal, which has static storage, so callers may keep the result for as long as they like.
  switch (owner) {
    // The entries with this owner, such as notify and window_builder, also have default_body set.
    // The reverse does not hold: tray_icon has a default body too, yet belongs to the tray.
    case Owner::interface:
      return "interface";
    // The text differs from the enumerator here and in several cases below, so a name can't be
    // turned back into an Owner by comparing it with the enumerator's spelling.
    case Owner::integration:
      return "platform integration";
    // Keeping windows out of captures, exclude_windows_from_capture and its counterpart, is listed
    // under this owner and not under screen capture, because the table groups by who builds an
    // operation, not by the words in its name.
    case Owner::window_shell:
      return "window shell";
    // The longer text reflects what the table assigns here beyond the tray icon and menu:
    // play_sound, haptic_tap, symbol_images and set_dock_icon.
    case Owner::tray:
      return "tray, sounds and symbols";
    // Two of this owner's entries, hotkey_failure_help and open_hotkey_settings, have a default
    // body; registering, unregistering and recording a shortcut do not.
    case Owner::shortcuts:
      return "global shortcuts";
    // Two entries with voice in their names, capture_voice_display and voice_source_icons, belong
    // here, so a search by name prefix would assign them to the wrong owner.
    case Owner::screen_capture:
      return "screen capture";
    // Covers text recognition and image analysis as well as accessibility, and also
    // voice_source_context, which does not go to voice capture.
    case Owner::screen_understanding:
      return "screen understanding";
    // Easily confused with the next owner: prepare_card, in the singular, belongs here, while
    // prepare_cards, in the plural, belongs to native cards. Changing one table entry for the
    // other would send a reader to the wrong part.
    case Owner::preview_cards:
      return "preview cards";
    case Owner::native_cards:
      return "native cards";
    // Wider than the history itself: the palette window operations and the plain image and file
    // copies, clipboard_write_image and clipboard_write_files, are assigned here as well.
    case Owner::clipboard_history:
      return "clipboard history";
    // Also owns activation_snapshot and restore_activation, although neither name mentions export
    // or the picker. The text uses the spelling "colour" while the enumerator uses "color", so a
    // search for one does not find the other.
    case Owner::export_and_color_picker:
      return "export and colour picker";
    // The paste keystroke is split between two owners: post_paste_keystroke is assigned here, but
    // the check can_post_paste_keystroke belongs to platform integration. A change to when a
    // keystroke may be sent can therefore concern both.
    case Owner::dictation:
      return "dictation";
    case Owner::voice_capture:
      return "voice capture";
    // Holds just the video overlay's present and clear operations. The recording folder,
    // default_recording_directory, is with platform integration, and update_video_indicator is
    // with the tray.
    case Owner::screen_recording:
      return "screen recording";
    // One scrolling operation is listed elsewhere: scrolling_automatic_available belongs to
    // platform integration.
    case Owner::scrolling_capture:
      return "scrolling capture";
  }
  // Reached only by a value that matches no enumerator, for example one cast from an integer out
  // of range. It keeps the function from running off its end without a return value, which would
  // be undefined behaviour.
  return "unknown";
}

// Returns a pointer into the global table, so the caller must not delete it, and it stays valid
// for as long as the table does. Null means the name is not listed, and has to be checked before
// the result is used.
const Operation* find_operation(std::string_view name) {
  // A linear scan in table order that stops at the first match, so if a name were entered twice
  // the later entry would never be found. The comparison is of the whole name and is
  // case-sensitive: "tray_icon" stops at the sixth entry and is not confused with
  // "tray_icon_is_template", while "Tray_icon" runs through all 157 entries and finds nothing.
  for (const auto& operation : operations)
    if (operation.name == name) return &operation;
  return nullptr;
}

}  // namespace quorbit::platform::linux_platform
