// Launch, window events and run events. See lifecycle.h.
#include "desktop/app/lifecycle.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/clipboard_history/monitor.h"
#include "desktop/clipboard_palette/palette.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "core/activity/state.h"
#include "core/files/files.h"
#include "core/highlight/highlight.h"
#include "core/model/runtime.h"
#include "core/settings/changes.h"
#include "core/settings/state.h"
#include "core/speech/state.h"
#include "core/tasks/tasks.h"
#include "desktop/app/platform_choice.h"
#include "desktop/break_reminders/break_reminders.h"
#include "desktop/capture/editors.h"
#include "desktop/capture/screenshot.h"
#include "desktop/color_picker/color_picker.h"
#include "desktop/ducking/ducking.h"
#include "desktop/export/share_menu.h"
#include "desktop/files/export_files.h"
#include "desktop/files/storage.h"
#include "desktop/imports/library_import/library_import.h"
#include "desktop/library_search/library_search.h"
#include "desktop/library_service/enrichment.h"
#include "desktop/library_service/quit.h"
#include "desktop/library_service/state.h"
#include "desktop/microphone/microphone.h"
#include "desktop/planning/models.h"
#include "desktop/planning/state.h"
#include "desktop/platform/platform.h"
#include "desktop/platform/symbol_names.h"
#include "desktop/preview/launch_image.h"
#include "desktop/preview/preview.h"
#include "desktop/recording/recording.h"
#include "desktop/scroll_capture/scroll_capture.h"
#include "desktop/settings/unsaved_notice.h"
#include "desktop/sharing/receipts.h"
#include "desktop/shortcuts/health.h"
#include "desktop/shortcuts/recording.h"
#include "desktop/shortcuts/shortcuts.h"
#include "desktop/speech/speech.h"
#include "desktop/text_capture/text_capture.h"
#include "desktop/tray/tray.h"
#include "desktop/video/video.h"
#include "desktop/voice_capture/overlay.h"
#include "desktop/voice_capture/state.h"
#include "desktop/voice_routing/routing.h"
#include "desktop/window_shell/paths.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::app {

namespace fs = std::filesystem;
using window_shell::RunEvent;
using window_shell::WindowEvent;

namespace {

void trace(std::string_view kind, std::string_view step) {
  if (std::getenv("QUORBIT_TRACE_LIFECYCLE") != nullptr)
    std::fprintf(stderr, "%.*s: %.*s\n", int(kind.size()), kind.data(), int(step.size()), step.data());
}

template <class T>
void manage_new(const window_shell::AppHandle& app) {
  app.manage(std::make_shared<T>());
}

}  // namespace

std::optional<PreviewRequest> preview_request(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] != "--preview") continue;
    if (i + 1 >= arguments.size()) return std::nullopt;
    PreviewRequest request{arguments[i + 1], false};
    for (const auto& a : arguments)
      if (a == "--pin-preview") request.pin = true;
    return request;
  }
  return std::nullopt;
}

void manage_feature_states(const window_shell::AppHandle& app) {
  manage_feature_states(app, platform::choose_backend().backend);
}

void manage_feature_states(const window_shell::AppHandle& app, platform::Backend backend) {
  app.manage(std::make_shared<platform::Shell>(platform::make_platform(backend)));
  manage_new<capture::CaptureState>(app);
  manage_new<scroll_capture::ScrollCaptureState>(app);
  manage_new<preview::PreviewState>(app);
  manage_new<text_capture::TextCaptureState>(app);
  manage_new<color_picker::ColorPickerState>(app);
  auto voice = std::make_shared<voice_capture::VoiceCaptureState>();
  app.manage(voice);
  app.manage(std::shared_ptr<platform::VoiceAreaInput>(voice));  // the area-selection input reports here
  app.manage(std::shared_ptr<dictation::VoiceTake>(voice));      // dictation's refusals and requests go here
  manage_new<ducking::Ducking>(app);
  // The held voice chords reach the routing through the platform's interface.
  auto routing = std::make_shared<voice_routing::VoiceRoutingState>();
  app.manage(routing);
  app.manage(std::shared_ptr<platform::VoiceRouting>(routing));
  manage_new<library_search::LibrarySearchState>(app);
  manage_new<imports::library_import::ImportState>(app);
  // The planning registry also registers the editors' transcriptions.
  auto planning = std::make_shared<planning::PlanningState>();
  app.manage(planning);
  app.manage(std::shared_ptr<core::speech::RequestRegistry>(planning));
  manage_new<recording::RecordingState>(app);
  manage_new<microphone::MicrophoneTestState>(app);
  video::manage(app);
  manage_new<clipboard_history::ClipboardHistory>(app);
  manage_new<clipboard_palette::PaletteState>(app);  // before the first prewarm: the others find it as ports::Palette
}

// ---- launch ---------------------------------------------------------------------------

namespace {

// The change service of the settings pages, with the follow-up steps this build has:
// the login item, taskbar presence, the application icon and the highlight colour.
// Features that land later add their hooks here, before any page can call.
void manage_setting_changes(const window_shell::AppHandle& app,
                            const std::shared_ptr<core::settings::SettingsState>& settings) {
  auto session = app.state<platform::Shell>().session;
  auto changes = std::make_shared<core::settings::SettingChanges>(*settings, app.events());
  auto& hooks = changes->hooks();
  auto step = [](platform::Result<> done) -> core::settings::StepResult {
    if (!done) return std::unexpected(done.error().display());
    return {};
  };
  hooks.set_login_item_enabled = [session, step](bool on) { return step(session->set_login_item_enabled(on)); };
  hooks.login_item_enabled = [session] { return session->login_item_enabled(); };
  hooks.set_show_in_dock = [session, step, app](bool show) { return step(session->set_show_in_dock(app, show)); };
  hooks.set_dock_icon = [session, step, app](const std::string& icon) {
    return step(session->set_dock_icon(app, icon));
  };
  hooks.set_highlight = [](const std::string& color) { core::highlight::set(color); };
  hooks.relayout_previews = [app]() -> core::settings::StepResult { return preview::relayout(app); };
  hooks.stop_microphone_test = [app] { microphone::stop_test(app); };
  hooks.keep_microphone_ready = [app] { microphone::keep_ready(app); };
  hooks.voice_take_active = [app] { return voice_capture::is_active(app); };
  hooks.register_capture_shortcuts = [app](const core::settings::Settings& s) {
    return shortcuts::register_capture_shortcuts(app, s);
  };
  hooks.register_available_shortcuts = [app](const core::settings::Settings& s) {
    (void)shortcuts::announce(app, shortcuts::register_available_shortcuts(app, s));
  };
  hooks.apply_clipboard_history = [app](const core::settings::Settings& s) {
    clipboard_history::apply_settings(app, s);
  };
  hooks.refresh_tray = [app](const core::settings::Settings& s) { return tray::refresh_tray_shortcuts(app, s); };
  hooks.configure_break_reminders = [app](const core::breaks::BreakConfiguration& c) {
    break_reminders::configure(app, c);
  };
  // The settings state lives as long as the application, and so does this service.
  app.manage(changes);
}

// The activity log's legacy file: activity.json beside the models folder.
std::optional<fs::path> legacy_activity_file(const fs::path& models_dir) {
  if (!models_dir.has_parent_path() || models_dir.parent_path() == models_dir) return std::nullopt;
  return models_dir.parent_path() / "activity.json";
}

}  // namespace

std::expected<void, std::string> launch(const window_shell::AppHandle& app, const LaunchOptions& options) {
  const auto& shell = app.state<platform::Shell>();
  auto session = shell.session;

  trace("launch", "configure the application");
  if (auto r = session->configure_app(app); !r) return std::unexpected(r.error().display());

  trace("launch", "warm up icons and symbols");
  // The file manager's icon (the desktop-file id stands in for a bundle identifier).
  std::thread([applications = shell.applications] {
    (void)applications->library_source_icon("org.gnome.Nautilus");
  }).detach();
  std::thread([session] { (void)session->symbol_images(platform::ui_symbol_names(), "medium"); }).detach();

  trace("launch", "find the settings folder");
  auto config = window_shell::paths::config_dir();
  if (!config) return std::unexpected(config.error().message);
  auto settings_folder = storage::existing_directory(*config, storage::settings_markers);
  auto settings_file = settings_folder / "settings.json";

  trace("launch", "find the data folder");
  auto data = storage::data_directory(app);
  if (!data) return std::unexpected(data.error());
  // What an earlier version left readable by others is narrowed before anything opens
  // it (a database's new log files take the database file's mode). Once private, each
  // costs a reading of its folder.
  std::vector<fs::path> ours{settings_folder, *data};
  for (const auto& folder : {window_shell::paths::log_dir(), window_shell::paths::cache_dir()})
    if (folder) ours.push_back(*folder);
  for (const auto& folder : ours) core::files::tighten_private_tree(folder);
  // Drag-out copies of an earlier run are no longer being dragged anywhere.
  export_files::clear_drag_copies();

  trace("launch", "sharing and library");
  app.manage(std::make_shared<sharing::SharingState>(*data / "Sharing"));
  app.manage(std::make_shared<library_service::LibraryState>(*data));

  trace("launch", "open the settings, with earlier versions' settings on a first launch");
  core::settings::SettingsState::Options settings_options;
  settings_options.legacy = [session] {
    auto legacy = session->legacy_settings();
    if (!legacy) {
      std::fprintf(stderr, "Could not read earlier settings: %s\n", legacy.error().display().c_str());
      return core::settings::Dictionary{};
    }
    return core::settings::Dictionary(legacy->begin(), legacy->end());
  };
  auto opened = core::settings::SettingsState::open(settings_file, std::move(settings_options));
  if (!opened) return std::unexpected(opened.error().message);
  std::shared_ptr<core::settings::SettingsState> settings(std::move(*opened));
  // A full disk or a settings folder that cannot be written: the program runs on with
  // what it read, and says so once.
  if (const auto& unsaved = settings->unsaved()) desktop::settings::tell_settings_unsaved(app, *unsaved);
  settings->set_launch_at_login(session->login_item_enabled());
  auto snapshot = settings->snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);
  core::highlight::set(snapshot->highlight_color);
  if (auto r = session->set_show_in_dock(app, snapshot->show_in_dock); !r) return std::unexpected(r.error().display());
  if (auto r = session->set_dock_icon(app, snapshot->dock_icon); !r)
    std::fprintf(stderr, "Could not set the Dock icon: %s\n", r.error().display().c_str());
  app.manage(settings);
  manage_setting_changes(app, settings);
  trace("launch", "clipboard history");
  clipboard_history::start(app, *snapshot);
  // The palette's page starts its web process and loads its list beside the launch's
  // remaining steps: the launch is done only once that list is drawn (below).
  if (snapshot->clipboard_history_enabled) clipboard_palette::prewarm(app);
  manage_new<shortcuts::ShortcutHealth>(app);

  trace("launch", "model runtime");
  auto paths = shell.programs->model_paths(app);
  if (!paths) return std::unexpected(paths.error().display());
  auto location = core::model::StoreLocation::resolve(*paths);
  auto runtime = core::model::ModelRuntime::create(location, app.events());

  trace("launch", "activity");
  core::activity::ActivityState::Dependencies activity_deps{
      .events = app.events(), .settings = settings.get(), .toggle_panel = [app]() -> std::expected<void, std::string> {
        if (auto r = app.state<platform::Shell>().windows->toggle_activity(app); !r)
          return std::unexpected(r.error().display());
        return {};
      }};
  auto activity = core::activity::ActivityState::open(settings_folder / "activity.json",
                                                      legacy_activity_file(location.models_dir), activity_deps);
  if (!activity) return std::unexpected(activity.error());
  app.manage(std::shared_ptr<core::activity::ActivityState>(std::move(*activity)));
  app.manage(runtime);
  planning::install_download_warmup(app, *runtime);

  trace("launch", "text recognition");
  text_capture::prepare_after_launch(app);

  trace("launch", "speech");
  speech::start(app, location.models_dir, shell.programs->speech_executables(), snapshot->speech_model);

  trace("launch", "voice overlay and microphone");
  if (auto r = voice_capture::prepare_overlay(app); !r) return std::unexpected(r.error());
  microphone::keep_ready(app);
  // Streams an earlier run left lowered are put back now, not at the first voice take.
  std::thread([audio = shell.audio] { (void)audio->output_volume(); }).detach();
  color_picker::prewarm(app);
  // The updater has nothing to set up: updates come from the system's packages.
  trace("launch", "break reminders");
  break_reminders::start(app);
  trace("launch", "tray");
  if (auto r = tray::build_tray(app); !r) return std::unexpected(r.error());
  trace("launch", "video, previews and library text");
  video::initialize(app);
  preview::prepare_after_launch(app);
  // Opens (or on first run creates) the active library before the first command needs it.
  (void)core::task_pool().post([app] { library_service::prepare(app); });
  library_service::backfill_text_after_launch(app);

  if (auto request = preview_request(options.arguments)) {
    trace("launch", "open the image from the command line");
    preview::open_image_at_launch(app, request->path, request->pin);
  }

  trace("launch", "shortcuts");
  shortcuts::report_at_launch(app, shortcuts::register_available_shortcuts(app, *snapshot),
                              settings_folder / "shortcut-notice.json");

  if (options.headless) {
    // No display: the library page is opened from a browser at this address. The settings
    // and the activity panel, which the tray's menu opens on a display, have windows of
    // their own too: a page may call only its own window's commands.
    if (!app.window("library"))
      (void)app.create_window({.label = "library", .url = "index.html?surface=library", .title = "Quorbit"});
    std::printf("Quorbit is running. Open the library at:\n%s\n", app.page_address("library").c_str());
    if (auto shown = windows::show_window_on(app, "settings"); !shown)
      std::fprintf(stderr, "Could not open the settings: %s\n", shown.error().c_str());
    if (auto shown = shell.windows->toggle_activity(app); !shown)
      std::fprintf(stderr, "Could not open the activity panel: %s\n", shown.error().display().c_str());
    std::fflush(stdout);
  }

  auto onboarding = settings->needs_onboarding();
  if (!onboarding || *onboarding) {
    trace("launch", "open onboarding");
    if (auto shown = windows::show_window_on(app, "onboarding"); !shown)
      std::fprintf(stderr, "Could not open setup: %s\n", shown.error().c_str());
    else if (options.headless)
      std::printf("Finish setting up Quorbit at:\n%s\n", app.page_address("onboarding").c_str());
    std::fflush(stdout);
  }

  // Done when the palette's page has drawn its list, so that a shortcut pressed as soon as
  // the launch is done shows the list at once.
  clipboard_palette::when_ready(app, [runtime] {
    trace("launch", "start the model-server watchdog");
    runtime->start_watchdog();
  });
  return {};
}

void on_reopen(const window_shell::AppHandle& app, const std::string& cwd, const std::vector<std::string>& arguments) {
  trace("run", "reopen");
  RunEvent event{RunEvent::Kind::reopen};
  on_run_event(app, event);
  if (auto request = preview_request(arguments)) {
    fs::path path = request->path;
    if (path.is_relative() && !cwd.empty()) path = fs::path(cwd) / path;
    preview::open_image_at_launch(app, path.string(), request->pin);
  }
}

// ---- window events --------------------------------------------------------------------

namespace {

// An annotation editor: its close first goes to its page when the editor asks for that,
// then ends its work and returns it to its preview card (or lets it be destroyed).
void on_editor_event(const window_shell::AppHandle& app, WindowEvent& event) {
  const auto& label = event.label;
  auto& editors = app.state<capture::CaptureState>();
  switch (event.kind) {
    case WindowEvent::Kind::close_requested: {
      if (editors.hold_close_for_preview(label)) {
        event.prevent_close = true;
        window_shell::AppHandle(app).emit_to(label, "editor-close-requested", nullptr);
        return;
      }
      app.state<recording::RecordingState>().close_owner(label);
      if (auto activity = app.try_state<core::activity::ActivityState>()) activity->close_owner(label);
      app.state<planning::PlanningState>().cancel_window(label);
      window_shell::AppHandle(app).emit_to(label, "editor-hidden", nullptr);
      (void)capture::save_editor_edits(app, label);
      export_files::release_share_picker();
      auto returned = capture::return_editor_to_preview(app, label);
      if (!returned) std::fprintf(stderr, "Could not return editor to previews: %s\n", returned.error().c_str());
      event.prevent_close = !returned || *returned;
      return;
    }
    case WindowEvent::Kind::destroyed:
      if (auto routing = app.try_state<voice_routing::VoiceRoutingState>()) routing->forget_editor(label);
      app.state<recording::RecordingState>().close_owner(label);
      app.state<planning::PlanningState>().cancel_window(label);
      capture::editor_destroyed(app, label);
      return;
    case WindowEvent::Kind::focused:
      editors.note_focus(label);
      return;
    default:
      return;
  }
}

}  // namespace

void on_window_event(const window_shell::AppHandle& app, WindowEvent& event) {
  const auto& label = event.label;
  const bool closing = event.kind == WindowEvent::Kind::close_requested;
  const bool destroyed = event.kind == WindowEvent::Kind::destroyed;
  const bool focused = event.kind == WindowEvent::Kind::focused;
  const bool unfocused = event.kind == WindowEvent::Kind::unfocused;

  if ((label == "onboarding" || label == "settings") && (closing || destroyed || unfocused)) {
    if (auto r = shortcuts::finish_shortcut_recording(app); !r)
      std::fprintf(stderr, "Could not restore shortcuts: %s\n", r.error().c_str());
  }
  if (records::is_foreground(label) && (closing || destroyed || focused || unfocused)) {
    if (auto r = app.state<platform::Shell>().windows->foreground_window_focus_changed(app, label, focused); !r)
      std::fprintf(stderr, "Could not update window order: %s\n", r.error().display().c_str());
  }
  if (label == clipboard_palette::label && unfocused) clipboard_palette::respond_to_keyboard_loss(app);
  if (label == "onboarding") return;  // destroyed on close
  if (label == scroll_capture::bar_label) {
    // Closing the bar finishes the capture with what is stitched; the session closes it.
    if (closing) event.prevent_close = true;
    if (closing || destroyed) scroll_capture::request_finish(app);
    return;
  }
  if (records::is_editor(label)) {
    on_editor_event(app, event);
    return;
  }
  if (text_capture::handle_close(app, event)) return;
  if (voice_capture::handle_close(app, event)) return;
  if (color_picker::handle_close(app, event)) return;
  if (preview::handle_close(app, event)) return;
  if (!closing) return;
  if (video::handle_close(app, label)) {
    event.prevent_close = true;
    return;
  }
  if (label == "settings") microphone::stop_test(app);
  event.prevent_close = true;
  if (auto hidden = app.set_visible(label, false); !hidden)
    std::fprintf(stderr, "could not hide window: %s\n", hidden.error().message.c_str());
}

// ---- run events -----------------------------------------------------------------------

namespace {

template <class T, class F>
void stop_if_managed(const window_shell::AppHandle& app, std::string_view step, F stop) {
  if (auto state = app.try_state<T>()) {
    trace("stop", step);
    stop(*state);
  }
}

}  // namespace

void on_run_event(const window_shell::AppHandle& app, RunEvent& event) {
  if (auto shell = app.try_state<platform::Shell>()) shell->session->handle_run_event(app, event);
  if (event.kind == RunEvent::Kind::exit_requested) {
    if (event.has_code) scroll_capture::request_finish(app);  // a quit keeps what is stitched
    if (!event.has_code) {
      event.prevent_exit = true;  // the last window went away: keep running in the tray
      return;
    }
    bool saving = capture::save_all_editor_edits(app);
    // A screenshot still being encoded or stored would be lost by an exit now (SIGTERM
    // at logout arrives here directly, not through the tray's quit sequence).
    bool capturing = capture::captures_saving(app);
    bool recording = video::is_active(app);
    if (recording) {
      // The recording is stopped and saved first; then quitting goes on as below.
      event.prevent_exit = true;
      video::finish_before_quit(app, [app] { library_service::request_quit(app); });
    } else if (saving || capturing) {
      // The library's quitting procedure finishes that work and asks again with code 0.
      event.prevent_exit = true;
      library_service::request_quit(app);
    }
    return;
  }
  if (event.kind != RunEvent::Kind::exit) return;
  if (auto previews = app.try_state<preview::PreviewState>()) previews->shutting_down.store(true);
  stop_if_managed<video::VideoState>(app, "video", [&](auto&) { video::shutdown(app); });
  stop_if_managed<recording::RecordingState>(app, "recording", [](auto& s) { s.stop(); });
  stop_if_managed<microphone::MicrophoneTestState>(app, "microphone test", [](auto& s) { s.stop_test(); });
  stop_if_managed<planning::PlanningState>(app, "planning", [](auto& s) { s.cancel_all(); });
  stop_if_managed<voice_capture::VoiceCaptureState>(app, "voice capture", [](auto& s) { s.stop(); });
  stop_if_managed<ducking::Ducking>(app, "ducking", [](auto& s) { s.restore_immediately(); });
  stop_if_managed<platform::Shell>(app, "voice shortcut", [&](auto& s) {
    (void)s.shortcuts->unregister_hotkey(app, platform::HotkeyAction::VoiceCapture);
  });
  stop_if_managed<clipboard_history::ClipboardHistory>(app, "clipboard history",
                                                       [](auto& s) { s.request_monitor_stop(); });
  stop_if_managed<core::speech::SpeechState>(app, "speech", [](auto& s) { s.stop(); });
  stop_if_managed<core::model::ModelRuntime>(app, "model runtime", [](auto& s) { s.stop(); });
  stop_if_managed<break_reminders::BreakReminders>(app, "break reminders", [](auto& s) { s.stop(); });
  stop_if_managed<library_service::LibraryState>(app, "library background work", [](auto& s) { s.stop_background(); });
  export_files::clear_drag_copies();
  library_service::clear_drag_copies(app);
  // The tray icon holds the application: let both go.
  if (auto trays = app.try_state<window_shell::Trays>()) trays->clear();
}

}  // namespace quorbit::desktop::app
