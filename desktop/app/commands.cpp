// The application's command table. See commands.h.
#include "desktop/app/commands.h"

#include "core/activity/state.h"
#include "core/settings/changes.h"
#include "core/voice_commands/custom_phrases.h"
#include "desktop/activity/debug_report.h"
#include "desktop/app/symbol_images.h"
#include "desktop/break_reminders/break_reminders.h"
#include "desktop/capture/discard.h"
#include "desktop/capture/dispatch.h"
#include "desktop/capture/editors.h"
#include "desktop/clipboard_history/clipboard_edit.h"
#include "desktop/clipboard_history/commands.h"
#include "desktop/clipboard_palette/palette.h"
#include "desktop/color_picker/color_picker.h"
#include "desktop/developer/developer.h"
#include "desktop/export/commands.h"
#include "desktop/export/save_image.h"
#include "desktop/imports/library_import/library_import.h"
#include "desktop/imports/ostrand/ostrand_import.h"
#include "desktop/imports/screenshots/screenshots.h"
#include "desktop/library_search/library_search.h"
#include "desktop/library_window/commands.h"
#include "desktop/library_window/maintenance.h"
#include "desktop/library_window/opening.h"
#include "desktop/library_window/restore.h"
#include "desktop/library_window/reveal.h"
#include "desktop/library_window/transfer.h"
#include "desktop/microphone/microphone.h"
#include "desktop/onboarding/onboarding.h"
#include "desktop/planning/commands.h"
#include "desktop/planning/execute.h"
#include "desktop/planning/models.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/windows.h"
#include "desktop/preview/actions.h"
#include "desktop/recording/recording.h"
#include "desktop/scroll_capture/scroll_capture.h"
#include "desktop/settings/settings_commands.h"
#include "desktop/sharing/create.h"
#include "desktop/sharing/links.h"
#include "desktop/shortcuts/health.h"
#include "desktop/shortcuts/recording.h"
#include "desktop/speech/speech.h"
#include "desktop/text_capture/text_capture.h"
#include "desktop/updater/updater.h"
#include "desktop/video/video.h"
#include "desktop/voice_capture/overlay.h"
#include "desktop/voice_capture/resolution.h"
#include "desktop/voice_routing/routing.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::app {

namespace {

std::expected<void, std::string> open_settings(const window_shell::AppHandle& app) {
  return windows::show_window_on(app, "settings");
}

std::expected<void, std::string> toggle_activity(const window_shell::AppHandle& app) {
  if (auto toggled = app.state<platform::Shell>().windows->toggle_activity(app); !toggled)
    return std::unexpected(toggled.error().display());
  return {};
}

std::expected<void, std::string> show_window_menu(const window_shell::AppHandle& app, const std::string& label) {
  if (auto shown = app.state<platform::Shell>().windows->show_window_menu(label); !shown)
    return std::unexpected(shown.error().display());
  return {};
}

}  // namespace

dispatch::CommandTable command_table() {
  using dispatch::App;
  using dispatch::Arg;
  using dispatch::State;
  using dispatch::Window;
  using Speech = core::speech::SpeechState;
  using OptionalText = std::optional<std::string>;
  // The windows whose pages call each row, by kind. A row bound to windows that has a
  // sentence for any other one answers it that sentence; a row whose operation answers
  // every window (null, or nothing changed, for one it has nothing for) admits every
  // window; the others answer "Command {name} not allowed by ACL". Rows no page calls are
  // allowed to no window.
  using Callers = dispatch::Callers;
  const Callers library_page{"library"}, settings_page{"settings"}, setup_page{"onboarding"};
  const Callers activity_panel{"activity"}, editors{"editor", "editor-*"}, text_editors{"text-editor-*"};
  const Callers cards{"preview-*", "pinned-*"}, voice_overlay{"voice-overlay-shared"}, palette{"clipboard-history"};
  const Callers picker{"color-picker", "color-picker-*"}, video_setup{"video-capture"};
  const Callers recording_controls{"recording-controls"};
  const Callers scroll_bar{"scroll-capture"}, every_window{"*"}, no_window;
  const Callers setup_pages = settings_page | setup_page;  // the settings and the setup screens
  const Callers clipboard_pages = palette | library_page;
  const Callers share_pages = editors | text_editors | library_page;
  const Callers main_windows = library_page | setup_pages | activity_panel | editors | text_editors | video_setup;
  // Families of rows that answer other windows one sentence.
  const Callers editor_only = editors.refusing("This window is not an editor.");
  const Callers voice_editors = editors.refusing("Expected an editor window.");
  const Callers take_windows = (editors | voice_overlay).refusing("Invalid recording identifier.");
  const Callers card_of_window = cards.refusing("This preview has been dismissed.");
  const Callers card_only = cards.refusing("This window is not a screenshot preview.");
  const Callers overlay_only = voice_overlay.refusing("Expected the drawing overlay.");
  const Callers shortcut_recorders = setup_pages.refusing("Shortcuts can only be recorded in Settings or Setup.");
  const Callers microphone_testers = setup_pages.refusing("Open Settings to test the microphone.");
  const Callers video_only = video_setup.refusing("Open the video capture controls to use this action.");
  const Callers controls_only = recording_controls.refusing("Only the recording controls can use this action.");
  const Callers scroll_bar_only = scroll_bar.refusing("This command belongs to the scrolling capture window.");
  const Callers text_editor_only = text_editors.refusing("This text editor is no longer available.");
  const Callers picker_session = picker.refusing("This color picker has closed.");
  const Callers not_a_picker = picker.refusing("This window is not a color picker.");
  dispatch::CommandTable table;
  table.sync("get_speech_status", editors | setup_page, speech::get_speech_status, State<Speech>{"state"});
  table.sync("get_speech_models", setup_pages, speech::get_speech_models, State<Speech>{"state"});
  table.sync("download_speech_model", editors | setup_pages, speech::download_speech_model, App{},
             State<Speech>{"state"}, Arg<OptionalText>{"model"});
  table.sync("cancel_speech_download", setup_pages, speech::cancel_speech_download, State<Speech>{"state"},
             Arg<std::string>{"model"});
  table.sync("delete_speech_model", setup_pages, speech::delete_speech_model, App{}, State<Speech>{"state"},
             Arg<std::string>{"model"});
  table.sync("retry_speech_startup", editors | setup_pages, speech::retry_speech_startup, App{}, State<Speech>{"state"},
             Arg<OptionalText>{"model"});
  table.async("transcribe_audio", editors, speech::transcribe_audio, App{}, Window{}, Arg<std::string>{"requestId"},
              Arg<std::string>{"wavBase64"}, Arg<std::optional<std::int32_t>>{"turn"});  // cancellable by request id
  // Editor planning: requests are cancellable by id from their own window.
  table.sync("cancel_request", editors, planning::cancel_request, App{}, Window{}, Arg<std::string>{"requestId"});
  table.sync("classify_instruction", editors, records::classify_instruction,
             Arg<std::string>{"instruction"});  // no page invokes it: the editors' classifier without their phrases
  table.async("prepare_reference", editors, planning::prepare_reference, App{}, Arg<planning::PlanRequest>{"request"});
  table.async("plan_annotations", editors, planning::plan_annotations, App{}, Window{},
              Arg<planning::PlanRequest>{"request"});  // holds an ActivityLease; cancellable by request id
  // The thinking models: list, downloads ("model-download-progress") and the server.
  table.async("list_models", editors | settings_page, planning::list_models, App{});
  table.sync("start_download", settings_page, planning::start_download, App{}, Arg<std::string>{"model"});
  table.sync("cancel_download", settings_page, planning::cancel_download, App{}, Arg<std::string>{"model"});
  table.async("delete_model", settings_page, planning::delete_model, App{},
              Arg<std::string>{"model"});  // emits both events
  table.sync("server_status", editors, planning::server_status, App{});
  // The voice overlay page, the editors' voice routing and the settings' command tester.
  using VoicePhrases = std::vector<core::voice_commands::VoiceCommandPhrase>;
  table.async("voice_overlay_ready", overlay_only, voice_capture::voice_overlay_ready, App{}, Window{},
              Arg<std::string>{"takeId"});
  table.sync("voice_overlay_shown", overlay_only, voice_capture::voice_overlay_shown, App{}, Window{},
             Arg<std::string>{"takeId"});
  table.sync("get_voice_gesture", every_window, voice_capture::get_voice_gesture, App{}, Window{});
  table.sync("set_voice_pill_glass", overlay_only, voice_capture::set_voice_pill_glass, App{}, Window{},
             Arg<std::optional<core::geometry::Rect>>{"rect"}, Arg<double>{"radius"});
  table.sync("set_editor_voice_ready", voice_editors, voice_routing::set_editor_voice_ready, App{}, Window{},
             Arg<bool>{"ready"});
  table.sync("classify_editor_instruction", voice_editors, voice_routing::classify_editor_instruction, App{}, Window{},
             Arg<std::string>{"instruction"});
  table.async("open_editor_voice_destination", voice_editors, voice_routing::open_editor_voice_destination, App{},
              Window{}, Arg<std::string>{"action"});
  table.async("test_voice_command", settings_page, voice_capture::test_voice_command, App{},
              Arg<std::string>{"transcript"},
              Arg<VoicePhrases>{"phrases"});  // may ask the thinking model: up to about 30 s
  table.async("open_settings", editors, open_settings, App{});
  table.async("toggle_activity", editors, toggle_activity, App{});
  // The library's menu reaches the activity log too, where Linux has no application menu:
  // brought up as the tray's item brings it.
  table.async("show_activity", library_page, windows::show_activity, App{});
  table.async("show_window_menu", main_windows, show_window_menu, App{}, Window{});

  using Changes = core::settings::SettingChanges;
  using core::json::Value;
  table.sync("get_settings", every_window, settings::get_settings, State<Changes>{"changes"});
  table.sync("set_setting", setup_pages, settings::set_setting, State<Changes>{"changes"}, Arg<std::string>{"key"},
             Arg<Value>{"value"});  // holds an ActivityLease; emits "settings-changed"
  // Global shortcuts: recording mode, reset, problems. The two that register run as
  // tasks: a grab waits for the X server's answer on the main thread.
  table.async("set_shortcut_recording", shortcut_recorders, shortcuts::set_shortcut_recording, App{}, Window{},
              Arg<bool>{"active"});
  auto reset_keys = [](const window_shell::AppHandle& app) -> std::expected<Value, std::string> {
    auto reset = shortcuts::reset_hot_keys(app);
    if (!reset) return std::unexpected(reset.error());
    return reset->to_json();
  };
  table.async("reset_hot_keys", settings_page, reset_keys, App{});  // holds an ActivityLease; emits "settings-changed"
  table.sync("shortcut_problems", setup_pages, shortcuts::shortcut_problems,
             State<shortcuts::ShortcutHealth>{"health"});
  table.async("retry_shortcuts", setup_pages, shortcuts::retry_shortcuts, App{});
  table.async("open_hotkey_settings", setup_pages, shortcuts::open_hotkey_settings, App{});
  table.async("choose_screenshot_save_directory", settings_page, settings::choose_screenshot_save_directory, App{},
              Window{});
  table.sync("get_preview_displays", settings_page, settings::get_preview_displays, App{});
  table.sync("app_info", settings_page, settings::app_info, App{});

  using Activity = core::activity::ActivityState;
  using QueueRequests = std::vector<core::activity::QueueRequest>;
  // Each row's function is named first, so that the row reads as its command's name.
  auto get_activity = [](Activity& a) { return a.get_activity(); };
  auto clear_activity = [](Activity& a) { return a.clear_activity(); };
  auto queue_update = [](Activity& a, const std::string& window, std::uint64_t revision,
                         const QueueRequests& requests) { return a.activity_queue_update(window, revision, requests); };
  auto cancel_request = [](Activity& a, const std::string& owner, const std::string& id) {
    return a.activity_cancel_request(owner, id);
  };
  auto record_local = [](Activity& a, const std::string& instruction, const std::string& result) {
    return a.record_local_activity(instruction, result);
  };
  auto record_failure = [](Activity& a, const std::string& window, const std::string& detail) {
    return a.record_recording_failure(window, detail);
  };
  table.sync("get_activity", activity_panel, get_activity, State<Activity>{"activity"});
  table.sync("clear_activity", activity_panel, clear_activity, State<Activity>{"activity"});
  table.sync("activity_queue_update", editors.refusing("Invalid activity queue."), queue_update,
             State<Activity>{"activity"}, Window{}, Arg<std::uint64_t>{"revision"}, Arg<QueueRequests>{"requests"});
  table.sync("activity_cancel_request", activity_panel, cancel_request, State<Activity>{"activity"},
             Arg<std::string>{"owner"}, Arg<std::string>{"id"});
  table.sync("record_local_activity", every_window, record_local, State<Activity>{"activity"},
             Arg<std::string>{"instruction"}, Arg<std::string>{"result"});
  table.sync("record_recording_failure", editors.refusing("Invalid recording failure."), record_failure,
             State<Activity>{"activity"}, Window{}, Arg<std::string>{"detail"});
  namespace lib = library_window;
  using Ids = std::vector<std::string>;
  using Search = library_search::LibrarySearchState;
  // Library window: search, items and media. All but the media base, the video and the
  // request hold an activity lease while they work.
  table.async("library_query", library_page, lib::library_query, App{}, Arg<library::Query>{"query"});
  table.async("library_facets", library_page, lib::library_facets, App{}, Arg<bool>{"inTrash"});
  table.async("library_get", library_page, lib::library_get, App{}, Arg<std::string>{"id"});
  table.async("library_update", library_page, lib::library_update, App{}, Arg<std::string>{"id"},
              Arg<std::string>{"expectedRevision"}, Arg<std::string>{"title"}, Arg<std::string>{"note"},
              Arg<Ids>{"tags"});  // emits "library-changed"
  table.async("library_trash", library_page, lib::library_trash, App{}, Arg<std::string>{"id"},
              Arg<std::string>{"expectedRevision"}, Arg<bool>{"trashed"});            // emits "library-changed"
  table.async("library_empty_trash", library_page, lib::library_empty_trash, App{});  // emits after every attempt
  table.sync("library_media_base", library_page, lib::library_media_base, App{});
  table.async("library_asset", library_page, lib::library_asset, App{}, Arg<std::string>{"id"}, Arg<bool>{"thumbnail"});
  table.async("library_video", library_page, lib::library_video, App{}, Arg<std::string>{"id"});  // no lease
  table.sync("take_library_search", library_page.refusing("Expected the library window."),
             library_search::take_library_search, State<Search>{"state"}, Window{});
  table.async("open_library", video_setup, lib::open_library, App{});
  // Opening items and pointing at them.
  table.async("library_open_item", library_page, library_service::library_open_item, App{}, Arg<std::string>{"id"});
  table.async("library_reveal", library_page, lib::library_reveal, App{}, Arg<OptionalText>{"id"});
  table.async("editor_has_original", editor_only, lib::editor_has_original, App{}, Window{});
  table.async("editor_original_image", editor_only, lib::editor_original_image, App{}, Window{});
  table.async("editor_show_in_library", editor_only, lib::editor_show_in_library, App{}, Window{});
  // Items leaving the library: copies, shares, exports and drags.
  table.async("library_copy_item", library_page, lib::library_copy_item, App{}, Arg<std::string>{"id"},
              Arg<std::optional<lib::ColorCopyFormat>>{"format"});
  table.async("library_share_item", library_page, lib::library_share_item, App{}, Window{}, Arg<std::string>{"id"},
              Arg<double>{"x"}, Arg<double>{"y"});  // no share picker on this system: answers so
  table.async("library_export_item", library_page, lib::library_export_item, App{}, Window{}, Arg<std::string>{"id"},
              Arg<std::optional<lib::ImageExportFormat>>{"format"}, Arg<std::optional<std::uint8_t>>{"quality"});
  table.async("library_drag", library_page, lib::library_drag, App{}, Window{}, Arg<Ids>{"ids"});  // no lease
  // Library folders: every change emits "library-changed" after every attempt.
  table.async("library_folders", library_page, lib::library_folders, App{});
  table.async("library_create_folder", library_page, lib::library_create_folder, App{}, Arg<std::string>{"name"},
              Arg<OptionalText>{"parentId"});
  table.async("library_rename_folder", library_page, lib::library_rename_folder, App{}, Arg<std::string>{"id"},
              Arg<std::string>{"name"});
  table.async("library_move_folder", library_page, lib::library_move_folder, App{}, Arg<std::string>{"id"},
              Arg<OptionalText>{"parentId"});
  table.async("library_delete_folder", library_page, lib::library_delete_folder, App{}, Arg<std::string>{"id"});
  table.async("library_move_items", library_page, lib::library_move_items, App{}, Arg<Ids>{"ids"},
              Arg<OptionalText>{"folderId"});
  // Import history.
  table.async("library_last_import", library_page, lib::library_last_import, App{});
  table.async("library_undo_import", library_page, lib::library_undo_import, App{},
              Arg<std::string>{"id"});  // emits always
  // Library maintenance.
  table.async("library_restore", library_page, lib::library_restore, App{}, Window{});  // emits after a restore
  table.async("library_rebuild", library_page, lib::library_rebuild, App{});            // emits after success
  table.async("library_retry_saves", library_page, lib::library_retry_saves_command,
              App{});  // no page invokes it: the save-failure dialog's retry, kept for the library
  // Video recording: every command but video_open, video_reveal and
  // get_camera_permission answers only the window "video-capture" (the controls' two
  // only "recording-controls").
  using VideoOptions = core::video::Options;
  using OptionalFlag = std::optional<bool>;
  table.sync("video_status", video_only, video::video_status, App{}, Window{});  // keeps the input tests alive
  table.async("video_sources", video_only, video::video_sources, App{}, Window{});
  table.async("video_configure", video_only, video::video_configure, App{}, Window{}, Arg<VideoOptions>{"options"});
  table.async("video_select_area", video_only, video::video_select_area, App{}, Window{});
  table.async("video_start", video_only, video::video_start, App{}, Window{}, Arg<VideoOptions>{"options"});
  table.sync("video_control", video_only, video::video_control, App{}, Window{}, Arg<std::string>{"action"},
             Arg<OptionalFlag>{"muted"});
  table.sync("recording_controls_action", controls_only, video::recording_controls_action, App{}, Window{},
             Arg<std::string>{"action"}, Arg<OptionalFlag>{"muted"});
  table.sync("recording_controls_status", controls_only, video::recording_controls_status, App{}, Window{});
  table.async("video_test_microphone", video_only, video::video_test_microphone, App{}, Window{}, Arg<bool>{"enabled"});
  table.async("video_test_camera", video_only, video::video_test_camera, App{}, Window{}, Arg<bool>{"enabled"});
  table.async("video_export", video_only, video::video_export, App{}, Window{}, Arg<std::string>{"id"},
              Arg<double>{"startSeconds"}, Arg<double>{"endSeconds"}, Arg<bool>{"muted"});  // holds an ActivityLease
  table.async("video_discard", video_only, video::video_discard, App{}, Window{}, Arg<std::string>{"id"});  // emits
  table.async("video_drag", video_only, video::video_drag, App{}, Window{}, Arg<std::string>{"id"});
  table.async("video_reveal", video_setup, video::video_reveal, App{}, Arg<std::string>{"id"});
  table.sync("video_open", every_window, video::open, App{}, Arg<OptionalText>{"id"});
  table.sync("get_camera_permission", video_setup, video::get_camera_permission);
  table.async("library_backup", library_page, lib::library_backup, App{},
              Window{});  // null when the folder dialog is cancelled
  table.async("library_verify", library_page, lib::library_verify, App{});
  // Clipboard history: the palette page, the library's clipboard view and the settings.
  namespace clip = clipboard_history;
  using Text = std::string;
  table.async("clipboard_history_query", clipboard_pages, clip::clipboard_history_query, App{}, Arg<Text>{"query"},
              Arg<Text>{"filter"}, Arg<std::uint64_t>{"limit"});  // emits when expired entries went
  table.async("clipboard_history_detail", clipboard_pages, clip::clipboard_history_detail, App{}, Arg<Text>{"id"},
              Arg<bool>{"reveal"});
  table.async("clipboard_history_set_pinned", clipboard_pages, clip::clipboard_history_set_pinned, App{},
              Arg<Text>{"id"}, Arg<bool>{"pinned"});  // emits
  table.async("clipboard_history_delete", clipboard_pages, clip::clipboard_history_delete, App{},
              Arg<Text>{"id"});  // emits
  table.async("clipboard_history_clear", settings_page, clip::clipboard_history_clear, App{},
              Arg<bool>{"includePinned"});  // emits
  table.async("clipboard_history_copy", clipboard_pages, clip::clipboard_history_copy, App{}, Arg<Text>{"id"},
              Arg<bool>{"reveal"});
  table.async("clipboard_history_paste", clipboard_pages, clip::clipboard_history_paste, App{}, Arg<Text>{"id"},
              Arg<bool>{"reveal"});
  table.async("clipboard_history_save_to_library", clipboard_pages, clip::clipboard_history_save_to_library, App{},
              Arg<Text>{"id"});
  table.async("clipboard_history_edit", clipboard_pages, clip::clipboard_history_edit, App{},
              Arg<Text>{"id"});  // {ok, message}
  table.async("clipboard_history_app_icon", clipboard_pages | settings_page, clip::clipboard_history_app_icon, App{},
              Arg<Text>{"bundleId"});
  table.async("clipboard_application_name", settings_page, clip::clipboard_application_name, App{},
              Arg<Text>{"bundleId"});
  table.async("clipboard_pick_application", settings_page, clip::clipboard_pick_application, App{}, Window{});
  table.async("clipboard_history_open_accessibility_settings", clipboard_pages,
              clip::clipboard_history_open_accessibility_settings, App{});
  table.sync("clipboard_palette_dismiss", palette.refusing("Expected the clipboard palette."),
             clipboard_palette::clipboard_palette_dismiss, App{}, Window{});
  // Preview cards: every command works on the card of the calling window.
  namespace pv = desktop::preview;
  table.async("preview_action", card_of_window, pv::preview_action, App{}, Window{}, Arg<std::string>{"id"},
              Arg<records::PreviewAction>{"action"});  // holds an ActivityLease
  table.async("get_preview", card_of_window, pv::get_preview, App{}, Window{}, Arg<std::string>{"id"});
  table.sync("get_preview_notice", cards, pv::get_preview_notice, App{}, Window{}, Arg<std::string>{"id"});
  table.sync("preview_ready", cards, pv::preview_ready, App{}, Window{});
  table.sync("prepared_preview_ready", every_window, pv::prepared_preview_ready, App{},
             Window{});  // any other window than the prepared one: changes nothing
  table.sync("preview_entering", cards, pv::preview_entering, App{}, Window{});
  table.sync("get_preview_hovered", card_only, pv::get_preview_hovered, App{}, Window{});
  table.sync("get_preview_pointer", card_only, pv::get_preview_pointer, App{}, Window{});
  table.async("resize_pinned_preview", cards.refusing("Only a pinned preview can be resized."),
              pv::resize_pinned_preview, App{}, Window{}, Arg<std::string>{"id"}, Arg<double>{"delta"});
  table.sync("get_quick_preview", cards.refusing("The preview has closed."), pv::get_quick_preview, Window{},
             Arg<std::string>{"id"});
  table.sync("quick_preview_ready", cards, pv::quick_preview_ready, App{}, Window{});
  // Screenshot capture and the annotation editor: editors alone call these.
  using Editors = capture::CaptureState;
  table.async("capture_region", no_window, capture::capture_region, App{});            // no page invokes it
  table.async("capture_full_screen", no_window, capture::capture_full_screen, App{});  // no page invokes it
  table.sync("get_editor_capture", every_window, capture::get_editor_capture, State<Editors>{"state"},
             Window{});  // null for a window without a capture, an editor or not
  table.async("update_editor_preview", editor_only, capture::update_editor_preview, App{}, Window{},
              Arg<std::string>{"dataUrl"}, Arg<std::uint64_t>{"revision"},
              Arg<std::optional<capture::PreviewBase>>{"base"}, Arg<std::optional<capture::PreviewEdits>>{"edits"});
  table.sync("set_editor_preview_owed", editor_only, capture::set_editor_preview_owed, State<Editors>{"state"},
             Window{}, Arg<bool>{"isOwed"});
  table.async("editor_opened_edits", every_window, capture::editor_opened_edits, App{},
              Window{});  // null for a window without a capture, an editor or not
  table.async("save_editor_now", editor_only, capture::save_editor_now, App{}, Window{});  // emits "library-changed"
  table.sync("close_editor", editor_only, capture::close_editor, App{}, Window{});
  table.async("discard_capture", editor_only, capture::discard_capture, App{}, Window{},
              Arg<std::uint64_t>{"annotationCount"},
              Arg<bool>{"wasCropped"});  // asks first; the Trash move emits "library-changed"
  table.async("open_imported_image", editors, capture::open_imported_image, App{},
              Arg<std::string>{"dataUrl"});  // lease
  // The scrolling capture's bar: only the window "scroll-capture" may call these.
  namespace sc = desktop::scroll_capture;
  table.sync("get_scroll_capture", scroll_bar_only, sc::get_scroll_capture, App{}, Window{});
  table.sync("control_scroll_capture", scroll_bar_only, sc::control_scroll_capture, App{}, Window{},
             Arg<sc::Control>{"control"});
  table.sync("resize_scroll_capture", scroll_bar_only, sc::resize_scroll_capture, App{}, Window{},
             Arg<std::uint32_t>{"height"});
  // Saving the editor's picture to a file; both hold an activity lease.
  using ImageFormat = std::optional<export_files::ImageExportFormat>;
  table.async("save_image", editors, export_files::save_image, App{}, Window{}, Arg<Text>{"dataUrl"},
              Arg<ImageFormat>{"format"},
              Arg<std::optional<std::uint8_t>>{"quality"});  // quality checked before any dialog
  table.async("save_image_to_folder", editors, export_files::save_image_to_folder, App{}, Window{},
              Arg<Text>{"dataUrl"});
  // The editor's microphone takes, keyed by the calling window and the page's request id.
  using Takes = recording::RecordingState;
  table.async("start_recording", take_windows, recording::start_recording, App{}, Window{},
              Arg<Text>{"requestId"});  // lease
  table.async("stop_recording", take_windows, recording::stop_recording, App{}, Window{}, Arg<Text>{"requestId"});
  table.sync("recording_level", take_windows, recording::recording_level, State<Takes>{"state"}, Window{},
             Arg<Text>{"requestId"});
  table.sync("cancel_recording", take_windows, recording::cancel_recording, State<Takes>{"state"}, Window{},
             Arg<Text>{"requestId"});
  table.sync("get_audio_input_status", no_window, recording::get_audio_input_status, App{});  // no page invokes it
  // Symbol images and the developer commands (the delivered build refuses the last three).
  table.async("symbol_images", every_window, symbol_images, App{}, Arg<Ids>{"names"}, Arg<std::string>{"weight"});
  table.async("developer_status", library_page, developer::developer_status, App{});
  table.async("developer_use_test_library", library_page, developer::developer_use_test_library, App{},
              Arg<bool>{"useTest"});
  table.async("developer_empty_test_library", library_page, developer::developer_empty_test_library, App{});
  table.async("developer_add_sample_items", library_page, developer::developer_add_sample_items, App{});
  // Image export from the editor.
  table.async("copy_image", editors, export_files::copy_image, App{}, Arg<Text>{"dataUrl"});
  table.async("share_image", editors, export_files::share_image, App{}, Window{}, Arg<Text>{"dataUrl"});
  table.async("save_folder", editors | cards, export_files::save_folder, App{});
  // Share links: creation from the editors, the library and cards (each holds an
  // ActivityLease and emits "shares-changed" after storing a receipt), and the library's
  // link list.
  table.async("create_share", editors.refusing("Create this share from the screenshot editor."), sharing::create_share,
              App{}, Window{}, Arg<Text>{"dataUrl"}, Arg<OptionalText>{"sourceId"});
  table.async("create_text_share", text_editors.refusing("Create this share from the text editor."),
              sharing::create_text_share, App{}, Window{}, Arg<Text>{"text"}, Arg<OptionalText>{"sourceId"});
  table.async("create_library_share", library_page.refusing("Create this share from the library."),
              sharing::create_library_share, App{}, Window{}, Arg<Text>{"id"}, Arg<std::optional<bool>>{"fresh"});
  table.async("create_preview_share", every_window, sharing::create_preview_share, App{}, Window{},
              Arg<Text>{"id"});  // a window without that card is answered that the card is gone
  table.async("list_shares", library_page, sharing::list_shares, App{});
  table.async("copy_share_link", share_pages, sharing::copy_share_link, App{}, Arg<Text>{"id"});
  table.async("open_share_link", share_pages, sharing::open_share_link, App{}, Arg<Text>{"id"});
  table.async("delete_share", library_page, sharing::delete_share, App{},
              Arg<Text>{"id"});  // holds an ActivityLease; emits
  // The captured-text editor: each command acts on the editor of the calling window.
  namespace tc = text_capture;
  table.sync("get_text_capture", text_editor_only, tc::get_text_capture, App{}, Window{});
  table.sync("update_text_capture", text_editor_only, tc::update_text_capture, App{}, Window{}, Arg<Text>{"text"},
             Arg<std::uint64_t>{"revision"});  // holds an ActivityLease
  table.async("copy_text_capture", text_editor_only, tc::copy_text_capture, App{},
              Window{});  // the clipboard write waits for the main loop
  table.async("save_text_capture", text_editor_only, tc::save_text_capture, App{}, Window{});  // holds an ActivityLease
  table.async("discard_text_capture", text_editor_only, tc::discard_text_capture, App{}, Window{});
  table.sync("close_text_editor", text_editor_only, tc::close_text_editor, App{}, Window{});
  // The colour picker: the page names its session by generation.
  namespace cp = color_picker;
  using Generation = std::optional<std::uint64_t>;
  table.async("pick_color", no_window, capture::pick_color, App{});      // no page invokes it
  table.async("capture_text", no_window, capture::capture_text, App{});  // no page invokes it
  table.async("get_color_picker", picker, cp::get_color_picker, App{}, Window{});
  table.async("get_color_picker_pixels", picker_session, cp::get_color_picker_pixels, App{}, Window{},
              Arg<std::uint64_t>{"generation"});  // raw bytes
  table.sync("picker_ready", not_a_picker, cp::picker_ready, App{}, Window{}, Arg<Generation>{"generation"});
  table.async("finish_color_picker", picker_session, cp::finish_color_picker, App{}, Window{},
              Arg<Generation>{"generation"}, Arg<std::uint32_t>{"x"}, Arg<std::uint32_t>{"y"});
  table.sync("cancel_color_picker", not_a_picker, cp::cancel_color_picker, App{}, Window{},
             Arg<Generation>{"generation"});
  // Setup, the debug report, break reminders and updates.
  namespace ob = onboarding;
  table.sync("get_setup_permissions", setup_pages, ob::get_setup_permissions, App{});
  table.async("request_setup_permission", setup_pages | scroll_bar, ob::request_setup_permission, App{},
              Arg<ob::PermissionKind>{"permission"});
  table.async("open_onboarding", settings_page, ob::open_onboarding, App{});
  table.async("finish_onboarding", setup_page, ob::finish_onboarding, App{});  // stores onboardingVersion 1
  table.async("copy_debug_report", activity_panel | settings_page, activity::copy_debug_report,
              App{});  // also debug-report.md
  table.async("email_support", settings_page, activity::email_support, App{});
  table.sync("break_reminders_status", settings_page, break_reminders::break_reminders_status, App{});
  table.sync("break_reminders_control", settings_page, break_reminders::break_reminders_control, App{},
             Arg<std::string>{"action"});
  table.async("get_update_status", settings_page, updater::get_update_status);
  table.async("check_for_updates", settings_page, updater::check_for_updates);
  table.async("set_update_preferences", settings_page, updater::set_update_preferences,
              Arg<bool>{"automaticallyChecks"}, Arg<bool>{"automaticallyDownloads"});
  // Library imports: image files and folders, the screenshot folder. The import holds an
  // ActivityLease and emits "library-import-progress" and "library-changed".
  namespace li = imports::library_import;
  table.sync("screenshot_folder", setup_pages, imports::screenshots::screenshot_folder);
  table.async("find_screenshots", setup_pages, imports::screenshots::find_screenshots, App{}, Arg<Text>{"path"});
  table.async("library_pick_import_paths", library_page | setup_pages, li::library_pick_import_paths, App{}, Window{},
              Arg<li::PickerKind>{"kind"});
  table.async("library_import_images", library_page | setup_pages, li::library_import_images, App{},
              Arg<li::ImportRequest>{"request"});
  table.sync("library_cancel_import", library_page | setup_pages, li::library_cancel_import, App{}, Arg<Text>{"jobId"});
  namespace ostrand = imports::ostrand;
  table.async("ostrand_import_available", library_page | settings_page, ostrand::ostrand_import_available, App{});
  table.async("ostrand_import", library_page | settings_page, ostrand::ostrand_import, App{},
              Arg<ostrand::OstrandImportScope>{"scope"});  // holds an ActivityLease
  // The dictation microphone: the test answers "Open Settings to test the microphone." to
  // windows other than "settings" and "onboarding".
  namespace mic = microphone;
  table.async("test_dictation_microphone", microphone_testers, mic::test_dictation_microphone, App{}, Window{},
              Arg<bool>{"enabled"});
  table.sync("dictation_microphone_test_status", microphone_testers, mic::dictation_microphone_test_status, App{},
             Window{});
  table.async("list_microphones", setup_pages, mic::list_microphones, App{});
  // Each feature adds its commands here when it lands.
  return table;
}

std::shared_ptr<const dispatch::Dispatcher> serve_commands(window_shell::App& app) {
  auto dispatcher = std::make_shared<const dispatch::Dispatcher>(command_table());
  app.set_command_handler([dispatcher](const window_shell::AppHandle& a, window_shell::IpcRequest& request) {
    return dispatcher->dispatch(a, request);
  });
  return dispatcher;
}

}  // namespace quorbit::desktop::app
