// The Linux backend: X11, GTK and the system services of a Linux desktop, the kinds of
// operation of platform.h that are the system's. The program's platform is this backend
// with the features' native views (desktop/app/linux_platform.h).
//
// This file only wires: an operation the Linux build provides is declared below, in its
// group, and defined never here but in a file of its kind's folder below
// desktop/platform/linux/ (windows/windows.cpp, windows/glass.cpp, …; x11/ holds the X
// connection pieces several kinds share). Window work runs on the main thread through
// main_thread.h; the native windows come from the GTK backend (desktop/window_shell/gtk/).
//
// Threading: as the kind interfaces: operations may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/time/time.h"
#include "desktop/platform/pasteboard_watch.h"
#include "desktop/platform/platform.h"

namespace quorbit::platform {

namespace x11 {
class CaptureBackend;
class Scrolling;
}  // namespace x11

namespace linux_screen {
class ScreenUnderstanding;
}

namespace linux_hotkeys {
class Hotkeys;
}

namespace atspi {
struct FocusedField;
}

namespace linux_platform {
class SoundPlayer;
class SavedClipboard;
namespace audio {
class Microphone;
}
}  // namespace linux_platform

class LinuxBackend : public Platform,
                     public Tray,
                     public Session,
                     public Programs,
                     public Windows,
                     public Applications,
                     public Pasteboard,
                     public Shortcuts,
                     public Audio,
                     public ScreenReading,
                     public ImageAnalysis,
                     public Screenshots,
                     public Scrolling,
                     public Opener,
                     public PasteboardWatch {
 public:
  LinuxBackend();
  ~LinuxBackend() override;

  // A display, and the accessibility bus asked on each call; what the features' views
  // offer is theirs to add.
  Capabilities capabilities() override;

  // The application from its ready event to its exit, for the views whose operations
  // the interface gives no handle (their windows' work goes to its main loop).
  std::optional<AppHandle> running_app();
  // Main-thread work of a view for the program's exit request and exit (an open
  // screenshot selection ends as cancelled); given while the composite platform is made.
  void on_exit_request(std::function<void()> work);

  // Windows, chrome and presentation (windows/windows.cpp).
  WindowChrome window_chrome(std::string_view label) override;
  WindowSpec chrome_window_builder(WindowSpec builder, const WindowChrome& chrome) override;
  std::string hud_backdrop() override;
  Result<> focus_window(const AppHandle& app, std::string_view label) override;
  bool window_is_visible(const AppHandle& app, std::string_view label) override;
  Result<> set_window_visible(const AppHandle& app, std::string_view label, bool visible) override;
  Result<> toggle_activity(const AppHandle& app) override;
  Result<> place_on_display(const AppHandle& app, std::string_view label,
                            std::optional<std::uint32_t> display) override;
  Result<> configure_editor_window(const AppHandle& app, std::string_view label) override;
  // The library's and the editors' windows are shaped by nothing more than the shell's
  // own building; a parked editor has nothing of its own to destroy.
  WindowSpec library_window_builder(WindowSpec builder) override;
  WindowSpec editor_window_builder(WindowSpec builder) override;
  Result<> destroy_parked_editor(const AppHandle& app, std::string_view label) override;
  void configure_webview(std::string_view label) override;
  void handle_run_event(const AppHandle& app, const RunEvent& event) override;
  Result<> show_window_menu(std::string_view label) override;

  // Glass behind floating windows on a composited screen (windows/glass.cpp).
  Result<> fill_window_with_glass(const AppHandle& app, std::string_view label, double corner_radius) override;
  Result<> set_glass_region(const AppHandle& app, std::string_view label, std::optional<Rect> region,
                            double corner_radius) override;

  // Drags out of preview, pinned and page windows (windows/drag_operations.cpp).
  Result<> drag_out(const AppHandle& app, std::string_view label, std::string_view path) override;
  Result<> drag_files(const AppHandle& app, std::string_view label, const std::vector<std::string>& paths) override;

  // Opening addresses and revealing files with the desktop's own tools (opener/opener.cpp).
  Result<> open_uri(std::string_view uri) override;
  Result<> reveal(const std::filesystem::path& path) override;

  // The tray, the windows' icon choice (tray/tray_operations.cpp), feedback sounds and symbol
  // images (tray/feedback_operations.cpp).
  std::chrono::milliseconds menu_capture_delay() override;
  void update_video_indicator(const AppHandle& app, std::string_view title, std::string_view tooltip) override;
  ShellResult mark_tray_update(const TrayIcon& tray, bool available) override;
  bool tray_icon_is_template() override;
  ShellResult set_tray_menu_icons(const TrayIcon& tray, const std::vector<std::string>& item_ids) override;
  Result<> set_dock_icon(const AppHandle& app, std::string_view choice) override;
  void play_sound(const AppHandle& app, feedback::Sound sound) override;
  void haptic_tap(const AppHandle& app) override;
  std::map<std::string, std::string> symbol_images(const std::vector<std::string>& names,
                                                   std::string_view weight) override;

  // Reports and icons (session/report.cpp).
  Result<std::string> debug_report(const AppHandle& app) override;
  std::optional<std::string> library_source_icon(std::string_view bundle_id) override;

  // Keeping floating windows below the window the person works in (windows/ordering.cpp).
  Result<> foreground_window_focus_changed(const AppHandle& app, std::string_view label, bool focused) override;
  Result<> hold_foreground_windows(const AppHandle& app, std::string_view hold_label, bool hold) override;
  Result<> exclude_windows_from_capture(const AppHandle& app, const std::vector<std::string>& labels) override;
  Result<> restore_windows_to_capture(const AppHandle& app, const std::vector<std::string>& labels) override;
  // Whether our windows are to be kept out of captures now (set by the two above); read by
  // the X11 capture, which hides them around its grabs.
  bool capture_exclusion() const { return capture_excluded_.load(std::memory_order_acquire); }

  // Screenshots, the window list and capture sources on X11 (screenshots/capture_operations.cpp).
  Result<std::pair<Capture, CaptureSource>> capture_window_at_pointer(bool exclude_own, double x, double y) override;
  Result<Capture> capture_full() override;
  Result<Capture> capture_voice_display(const AppHandle& app, const VoiceDisplay& display) override;
  // The windows a view shows over the screen during a voice take (the HUD's, by X id),
  // asked on the main thread and left out of every capture_voice_display, whatever the
  // setting. Set once, before the first operation, by the view that owns them.
  void keep_out_of_voice_captures(std::function<std::vector<unsigned long>()> windows);
  SourceContext capture_source_snapshot(const Rect& area) override;
  std::map<std::string, std::string> voice_source_icons(const std::vector<CaptureSource>& sources) override;
  // The X11 capture back end with its own X connection, made on first use; nothing while
  // no display can be opened. The views that freeze or grab the screen (the screenshot
  // picks, the colour picker, the scroll shade's displays) use it too.
  std::shared_ptr<x11::CaptureBackend> capture_backend();
  // The setting that keeps our windows out of window, voice and picker captures.
  static Result<bool> hide_windows_setting(const AppHandle& app);
  // The display under the pointer (screenshots/display_under_pointer.cpp).
  Result<VoiceDisplay> voice_display(const AppHandle& app) override;

  // Scrolling capture: the target window, its frames, XTest steps and the AT-SPI end check
  // (scrolling/scrolling_operations.cpp).
  Result<ScrollingTarget> scrolling_target(const Capture& selection, bool skip_own_windows) override;
  Result<RgbaImage> scrolling_frame(const ScrollingTarget& target, bool hide_own_windows) override;
  Result<> scrolling_step(const ScrollingTarget& target, double distance) override;
  ScrollEnd scrolling_at_end(const ScrollingTarget& target) override;
  // The shade panels' X ids (their view gives them), left out of every scrolling frame
  // and window list; read on the scrolling side's worker thread. Set while the composite
  // platform is made.
  void set_scroll_shade_windows(std::function<std::vector<unsigned long>()> windows);

  // Application integration (session/integration_operations.cpp).
  std::optional<ForegroundApplication> keyboard_focus_application() override;
  Result<> activate_application(std::int32_t pid) override;
  std::optional<std::string> application_icon_png(std::string_view bundle_id, std::uint32_t edge) override;
  Result<InstalledApplication> application_at_path(std::string_view path) override;
  std::optional<std::string> application_name(std::string_view bundle_id) override;
  Result<ProcessCommand> video_helper_command(const AppHandle& app) override;
  std::optional<std::string> default_recording_directory(const AppHandle& app) override;
  std::optional<PresenceSample> presence() override;
  bool can_post_paste_keystroke() override;
  // Microphone access: granted while the sound server answers with an input (no
  // prompt exists on Linux), else unavailable.
  MicrophonePermission microphone_permission() override;
  void request_microphone_permission(std::function<void(bool)> completion) override;
  Result<> configure_app(const AppHandle& app) override;
  Result<> set_show_in_dock(const AppHandle& app, bool show) override;
  WindowSpec window_builder(WindowSpec builder) override;
  bool scrolling_automatic_available() override;
  Result<std::map<std::string, json::Value>> legacy_settings() override;
  bool login_item_enabled() override;
  Result<> set_login_item_enabled(bool enabled) override;
  std::vector<std::string> speech_executables() override;
  Result<ModelPaths> model_paths(const AppHandle& app) override;
  Result<> terminate_child(std::int32_t pid) override;
  // From the clock, as web_cards names a screenshot.
  std::string screenshot_file_name() override;

  // The microphone and the output volume on the sound server (audio/audio_operations.cpp).
  Result<std::shared_ptr<AudioRecording>> start_audio_recording(std::optional<std::string> device) override;
  void prepare_audio_recording(std::optional<std::string> device) override;
  Result<std::vector<MicrophoneDevice>> microphones() override;
  // Other applications' streams on the default sink; the first call puts back streams a
  // lowering of an earlier run left lowered.
  std::shared_ptr<OutputVolume> output_volume() override;

  // Terminals and the coding agent in the focused one (applications/terminal_agent.cpp).
  bool is_terminal_application(std::string_view bundle_id) override;
  std::optional<std::string> terminal_agent_session(const ForegroundApplication& application) override;

  // The dictation target over AT-SPI and the paste into it (applications/text_delivery.cpp).
  std::optional<TextTarget> focused_text_target() override;
  void prepare_text_target(const ForegroundApplication& application) override;
  Result<InsertOutcome> insert_text(const TextTarget& target, std::string_view text) override;
  std::optional<std::string> selected_text() override;
  Result<InsertOutcome> replace_selection(const TextTarget& target, std::string_view selection,
                                          std::string_view replacement) override;
  // Another client holds the keyboard grab (our grab finds it AlreadyGrabbed).
  bool secure_keyboard_entry_active() override;

  // The clipboard (pasteboard/clipboard_operations.cpp).
  std::optional<std::uint64_t> pasteboard_change_count() override;
  // Woken by the XFixes event of each new owner of CLIPBOARD.
  std::optional<std::uint64_t> wait_for_pasteboard_change(std::optional<std::uint64_t> since,
                                                          std::chrono::milliseconds timeout) override;
  PasteboardSnapshot read_pasteboard() override;
  Result<> write_pasteboard(const PasteboardContent& content, std::string_view source_marker, bool concealed) override;
  Result<> clipboard_write_image(std::string_view png) override;
  Result<> clipboard_write_files(const std::vector<std::string>& paths) override;
  // Ctrl+V through XTest (applications/paste_keystroke.cpp).
  Result<> post_paste_keystroke(std::optional<std::int32_t> pid) override;

  // Screen understanding: accessibility enrichment and hit test, text recognition, image
  // analysis, text measuring (screen_reading/screen_operations.cpp).
  SourceContext voice_source_context(const AppHandle& app, const Rect& snapshot_area,
                                     const Rect& captured_area) override;
  SourceContext enrich_capture_sources(SourceContext context, const Rect& captured_area) override;
  SourceContext enrich_capture_sources_after_preview(SourceContext context, const Rect& captured_area) override;
  Result<> prepare_text_recognition() override;
  Result<> open_accessibility_settings() override;
  Result<std::string> recognize_text(std::string_view png) override;
  Result<ImageObservations> classify_image(std::string_view png) override;
  Result<std::vector<WindowInfo>> window_geometry() override;
  Result<VisionObservations> analyze_image(std::string_view png) override;
  std::pair<double, double> measure_text(std::string_view text, double font_size) override;
  Result<std::vector<GroundingCandidate>> salient_objects(std::string_view png, const Rect& image) override;
  Result<AccessibilityObservations> analyze_accessibility(const std::vector<Point>& probes, const Rect& capture,
                                                          double image_width, double image_height) override;

  // Global shortcuts, the shortcut recorder, notifications and the desktop's keyboard
  // settings (shortcuts/shortcut_operations.cpp).
  Result<> register_hotkey(const AppHandle& app, HotkeyAction action, std::string_view shortcut,
                           HotkeyHandler handler) override;
  Result<> unregister_hotkey(const AppHandle& app, HotkeyAction action) override;
  Result<> record_shortcut(const AppHandle& app, bool active) override;
  Result<> open_hotkey_settings(const AppHandle& app) override;
  Result<std::future<std::optional<std::string>>> notify(const AppHandle& app, const Notice& notice) override;

 protected:
  // A preview card's window was dragged past the right edge of its screen and dropped
  // nowhere: the card is for the program's composition to take away (app/linux_platform.h
  // hands it to the cards); this backend alone does nothing. Main thread.
  virtual void card_dropped_off_screen(const AppHandle& app, const std::string& label);

 private:
  std::atomic<bool> capture_excluded_{false};
  std::function<std::vector<unsigned long>()> voice_capture_exclusions_;  // keep_out_of_voice_captures

  // The hot-key tables and watchers, made on first use (shortcuts/shortcut_operations.cpp).
  std::once_flag hotkeys_once_;
  std::shared_ptr<linux_hotkeys::Hotkeys> hotkeys_;
  linux_hotkeys::Hotkeys& hotkeys();

  // The X11 capture back end (capture_backend() makes it).
  std::mutex capture_mutex_;
  std::shared_ptr<x11::CaptureBackend> capture_backend_;  // under capture_mutex_
  std::optional<AppHandle> current_app();
  // The views' work for an exit request (on_exit_request), run on the main thread.
  std::vector<std::function<void()>> exit_requests_;

  // The application, from its ready event to its exit, for the operations the interface
  // gives no handle (configure_webview), and the hand-off of work to its main loop that
  // may come before the loop is given (libatspi's jobs, screen_reading/screen_operations.cpp).
  struct RunningApp {
    std::mutex mutex;  // guards the rest
    std::condition_variable given;
    std::optional<AppHandle> app;
    bool ended = false;  // the loop has ended, or this platform goes
    // Runs job on the main loop: once the loop is given, a job handed earlier waiting
    // for it; false when the loop has ended, or when GTK's own thread asks before the
    // loop is given (it would wait on itself).
    bool hand_to_main(std::function<void()> job);
  };
  std::shared_ptr<RunningApp> app_ = std::make_shared<RunningApp>();
  // The running application's clock (desktop/window_shell/clock.h), else the system clock.
  std::shared_ptr<core::Clock> wait_clock();
  // Offers the targets through the shell's clipboard; `refused` is the sentence of a failure.
  Result<> write_clipboard_targets(std::vector<desktop::window_shell::ClipboardTarget> targets,
                                   std::string_view refused);

  // While some window is focused or held: which, the holds, and the windows lowered from
  // keep-above (their keep-above is put back when the record goes). Main thread only.
  struct LoweredWindows {
    std::optional<std::string> focused;
    std::set<std::string, std::less<>> holds;
    std::set<std::string, std::less<>> lowered;
  };
  std::optional<LoweredWindows> lowered_windows_;
  void lower_windows(const AppHandle& app);
  std::set<std::string, std::less<>> take_lowered_if_done();

  // Text delivery's steps (applications/text_delivery.cpp).
  struct Observation;
  bool accessibility_trusted();
  bool same_application(const TextTarget& target);
  std::optional<atspi::FocusedField> field_of(std::int32_t pid);
  Observation observe(const TextTarget& target);
  Result<> write_item(std::string_view text, bool transient);
  InsertOutcome leave_on_clipboard(std::string_view text, const std::string& reason);
  void put_back(const std::shared_ptr<linux_platform::SavedClipboard>& saved);
  void restore_later(std::uint64_t generation);
  std::shared_ptr<linux_platform::SavedClipboard> save_clipboard();
  InsertOutcome paste(const TextTarget& target, std::string_view text, const Observation& observed);

  // The microphone with its standby stream, made on first use.
  std::once_flag microphone_once_;
  std::shared_ptr<linux_platform::audio::Microphone> microphone_;
  linux_platform::audio::Microphone& microphone();
  std::once_flag output_volume_once_;
  std::shared_ptr<OutputVolume> output_volume_;

  // The feedback sounds' player, made by the first sound.
  std::once_flag sounds_once_;
  std::shared_ptr<linux_platform::SoundPlayer> sounds_;
  // Symbol images by (name, weight): a data URL, or none for a name the icon theme has no
  // glyph for. Never emptied; guarded by symbols_mutex_, never held while drawing.
  std::mutex symbols_mutex_;
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> symbols_;

  // The scrolling side with its own X connection, made on first use; nothing while no
  // display can be opened.
  std::mutex scrolling_mutex_;
  std::shared_ptr<x11::Scrolling> scrolling_;  // under scrolling_mutex_
  std::shared_ptr<x11::Scrolling> scrolling();
  std::function<std::vector<unsigned long>()> scroll_shade_windows_;  // given before first use

  // Made on the first screen-understanding call, so start-up starts no threads for it.
  linux_screen::ScreenUnderstanding& screen();
  std::once_flag screen_once_;
  std::shared_ptr<linux_screen::ScreenUnderstanding> screen_;
};

}  // namespace quorbit::platform
