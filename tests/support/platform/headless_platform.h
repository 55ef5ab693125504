// The recording test double of the platform: every operation is recorded by name, and
// answers the value a test scripted for it; an unscripted operation answers as a platform
// without a display does (the null kinds of desktop/platform/null/), or with its
// interface's own default body.
//
// Threading: thread-safe; the record and the script share one mutex.
#pragma once

#include <any>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/platform/null/applications.h"
#include "desktop/platform/null/audio.h"
#include "desktop/platform/null/color_picker_panel.h"
#include "desktop/platform/null/image_analysis.h"
#include "desktop/platform/null/palette_panel.h"
#include "desktop/platform/null/pasteboard.h"
#include "desktop/platform/null/preview_cards.h"
#include "desktop/platform/null/programs.h"
#include "desktop/platform/null/recording_guidance.h"
#include "desktop/platform/null/region_picker.h"
#include "desktop/platform/null/screen_reading.h"
#include "desktop/platform/null/screenshots.h"
#include "desktop/platform/null/scroll_shade.h"
#include "desktop/platform/null/scrolling.h"
#include "desktop/platform/null/session.h"
#include "desktop/platform/null/shortcuts.h"
#include "desktop/platform/null/tray.h"
#include "desktop/platform/null/voice_overlay.h"
#include "desktop/platform/null/windows.h"
#include "desktop/platform/platform.h"

namespace quorbit::platform {

// Implements Platform and the narrower interfaces listed here on one object, so code that takes a
// Tray and code that takes an Audio write to the same record and read the same script. A call's
// answer comes from answer(), which looks in scripted_; an empty result there means the test
// scripted nothing, and the kinds held in null_ supply the default. The mutex member makes the
// class neither copyable nor movable, so hand it around by reference or pointer, never by value.
class HeadlessPlatform : public Platform,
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
                         public RegionPicker,
                         public PreviewCards,
                         public VoiceOverlay,
                         public ColorPickerPanel,
                         public PalettePanel,
                         public RecordingGuidance,
                         public ScrollShade,
                         public Opener {
 public:
  // Starts with an empty record and an empty script. Being defaulted, it needs each kind in Nulls
  // to be default-constructible and concrete: a pure virtual operation added to an interface stops
  // this class from building until both the null kind and this class define it.
  HeadlessPlatform() = default;
  // The next calls of the operation answer value (of the operation's exact result type).
  template <class R>
  void script(std::string_view operation, R value) {
    // The code under test may call operations from other threads while a test scripts new answers,
    // so the map is changed only under the lock. Answers already given are copies, so replacing a
    // value here does not affect them.
    std::lock_guard lock(mutex_);
    // Assigning through operator[] means a second script for the same name replaces the first;
    // answers do not queue up. std::any remembers the exact type R was deduced as and converts
    // nothing later: script(name, "x") stores a const char*, not a std::string, and script(name,
    // 5) stores an int. Spell the type out, as in script(name, std::string("x")). A move-only R
    // does not compile, because std::any holds only copyable values.
    scripted_[std::string(operation)] = std::any(std::move(value));
  }
  // Names of the operations called, in order.
  std::vector<std::string> calls() const;
  // Nothing public holds the lock across two queries, so another thread may record a call between
  // count() and calls(). When the two must agree, take one copy from calls() and count in that.
  std::size_t count(std::string_view operation) const;
  void clear_calls();
  // Calls the handler that register_hotkey was given for the action; false when none.
  bool fire_hotkey(HotkeyAction action);
  // The scripted answers of the operations it stands for, else their unscripted ones;
  // recorded as no call.
  Capabilities capabilities() override;

  // A duration must be scripted in this very unit. std::chrono::seconds(1) converts to
  // milliseconds in ordinary code, but inside std::any it stays seconds, and reading it back as
  // milliseconds throws std::bad_any_cast; script std::chrono::milliseconds(1000) instead.
  std::chrono::milliseconds menu_capture_delay() override;
  Result<ProcessCommand> video_helper_command(const desktop::window_shell::AppHandle& app) override;
  void update_video_indicator(const desktop::window_shell::AppHandle& app, std::string_view title,
                              std::string_view tooltip) override;
  Result<std::vector<std::uint32_t>> present_video_overlay(const desktop::window_shell::AppHandle& app,
                                                           const VideoOverlay& overlay) override;
  Result<> clear_video_overlay(const desktop::window_shell::AppHandle& app, std::uint64_t overlay) override;
  StaticImage tray_icon() override;
  StaticImage tray_update_icon() override;
  ShellResult mark_tray_update(const TrayIcon& tray, bool available) override;
  bool tray_icon_is_template() override;
  ShellResult set_tray_menu_icons(const TrayIcon& tray, const std::vector<std::string>& item_ids) override;
  bool tray_menu_on_left_click() override;
  std::string tray_menu_label(std::string_view label, std::string_view binding_display) override;
  std::string menu_text(std::string_view text) override;
  std::string tray_quit_accelerator() override;
  Result<std::future<std::optional<std::string>>> notify(const desktop::window_shell::AppHandle& app,
                                                         const Notice& notice) override;
  WindowChrome window_chrome(std::string_view label) override;
  std::optional<PresenceSample> presence() override;
  // An operation that returns void has no value to script, so its entry in the record is what a
  // test can check. The same holds for the other void operations, such as haptic_tap and
  // hide_color_picker.
  void play_sound(const desktop::window_shell::AppHandle& app, feedback::Sound sound) override;
  void haptic_tap(const desktop::window_shell::AppHandle& app) override;
  std::string hud_backdrop() override;
  Result<> fill_window_with_glass(const desktop::window_shell::AppHandle& app, std::string_view label,
                                  double corner_radius) override;
  Result<> set_glass_region(const desktop::window_shell::AppHandle& app, std::string_view label,
                            std::optional<core::geometry::Rect> region, double corner_radius) override;
  // The builder is taken by value and a complete one is returned. A scripted WindowSpec therefore
  // stands in for the caller's builder and is not merged with it: settings the caller had already
  // made are lost unless the scripted value holds them too. The other window builder operations
  // have the same shape.
  desktop::window_shell::WindowSpec chrome_window_builder(desktop::window_shell::WindowSpec builder,
                                                          const WindowChrome& chrome) override;
  Result<> show_window_menu(std::string_view label) override;
  Result<std::string> default_screenshot_directory(const desktop::window_shell::AppHandle& app) override;
  std::optional<std::string> default_recording_directory(const desktop::window_shell::AppHandle& app) override;
  Result<std::string> data_directory(const desktop::window_shell::AppHandle& app) override;
  void configure_webview(std::string_view label) override;
  std::optional<ForegroundApplication> keyboard_focus_application() override;
  Result<> activate_application(std::int32_t pid) override;
  bool can_post_paste_keystroke() override;
  Result<> post_paste_keystroke(std::optional<std::int32_t> pid) override;
  // The result type is the optional itself, so script std::optional<std::uint64_t>(5) rather than
  // a bare 5. An empty optional can be scripted as well, and answer() keeps it apart from an
  // operation that has no script.
  std::optional<std::uint64_t> pasteboard_change_count() override;
  PasteboardSnapshot read_pasteboard() override;
  Result<> write_pasteboard(const PasteboardContent& content, std::string_view source_marker, bool concealed) override;
  bool is_terminal_application(std::string_view bundle_id) override;
  std::optional<std::string> application_icon_png(std::string_view bundle_id, std::uint32_t edge) override;
  Result<InstalledApplication> application_at_path(std::string_view path) override;
  std::optional<std::string> application_name(std::string_view bundle_id) override;
  std::optional<std::string> terminal_agent_session(const ForegroundApplication& application) override;
  std::optional<TextTarget> focused_text_target() override;
  void prepare_text_target(const ForegroundApplication& application) override;
  Result<InsertOutcome> insert_text(const TextTarget& target, std::string_view text) override;
  std::optional<std::string> selected_text() override;
  Result<InsertOutcome> replace_selection(const TextTarget& target, std::string_view expected,
                                          std::string_view replacement) override;
  bool secure_keyboard_entry_active() override;
  bool supports_clipboard_palette() override;
  Result<> configure_palette_window(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<std::pair<double, double>> present_palette_window(const desktop::window_shell::AppHandle& app,
                                                           std::string_view label, double width, double height,
                                                           double min_width, double min_height) override;
  bool palette_window_is_key_on_active_space(const desktop::window_shell::AppHandle& app,
                                             std::string_view label) override;
  Result<> retake_palette_keyboard(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> configure_app(const desktop::window_shell::AppHandle& app) override;
  Result<> set_show_in_dock(const desktop::window_shell::AppHandle& app, bool show) override;
  Result<> set_dock_icon(const desktop::window_shell::AppHandle& app, std::string_view choice) override;
  void handle_run_event(const desktop::window_shell::AppHandle& app,
                        const desktop::window_shell::RunEvent& event) override;
  std::optional<std::string> library_source_icon(std::string_view bundle_id) override;
  std::map<std::string, std::string> symbol_images(const std::vector<std::string>& names,
                                                   std::string_view weight) override;
  desktop::window_shell::WindowSpec window_builder(desktop::window_shell::WindowSpec builder) override;
  desktop::window_shell::WindowSpec library_window_builder(desktop::window_shell::WindowSpec builder) override;
  Result<> focus_window(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> focus_library(const desktop::window_shell::AppHandle& app) override;
  Result<> place_on_display(const desktop::window_shell::AppHandle& app, std::string_view label,
                            std::optional<std::uint32_t> display) override;
  Result<> focus_onboarding(const desktop::window_shell::AppHandle& app) override;
  Result<> hold_foreground_windows(const desktop::window_shell::AppHandle& app, std::string_view hold_label,
                                   bool hold) override;
  Result<> foreground_window_focus_changed(const desktop::window_shell::AppHandle& app, std::string_view label,
                                           bool focused) override;
  desktop::window_shell::WindowSpec editor_window_builder(desktop::window_shell::WindowSpec builder) override;
  Result<> configure_editor_window(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> destroy_parked_editor(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> toggle_activity(const desktop::window_shell::AppHandle& app) override;
  Result<std::string> debug_report(const desktop::window_shell::AppHandle& app) override;
  // Scripts are keyed by operation name alone, so the arguments do not select an answer. Once true
  // is scripted here, it is the answer for each label asked about; a test that needs two windows
  // to differ has to script again between the calls.
  bool window_is_visible(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  // The record keeps names without arguments, so showing a window and hiding it leave identical
  // entries. A test can prove from the record that this was called, and in what order, but not
  // with which label or flag.
  Result<> set_window_visible(const desktop::window_shell::AppHandle& app, std::string_view label,
                              bool visible) override;
  PointerSample voice_pointer() override;
  Result<> prepare_voice_input(const desktop::window_shell::AppHandle& app) override;
  Result<> begin_voice_input(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  // A std::future is move-only and cannot be stored in std::any, so script() rejects one at
  // compile time and answer() comes back empty for this result type. The operation thus keeps its
  // unscripted answer whatever the test does.
  std::future<bool> finish_voice_input(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> configure_voice_overlay(const desktop::window_shell::AppHandle& app, std::string_view label,
                                   const core::geometry::Rect& area) override;
  Result<> reveal_voice_overlay_content(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  void conceal_voice_overlay_content(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  bool prepare_voice_hud(const desktop::window_shell::AppHandle& app) override;
  void present_voice_hud(const desktop::window_shell::AppHandle& app,
                         const std::optional<core::voice_gesture::HudFrame>& frame) override;
  Result<VoiceDisplay> voice_display(const desktop::window_shell::AppHandle& app) override;
  Result<Capture> capture_voice_display(const desktop::window_shell::AppHandle& app,
                                        const VoiceDisplay& display) override;
  desktop::records::SourceContext voice_source_context(const desktop::window_shell::AppHandle& app,
                                                       const core::geometry::Rect& snapshot_area,
                                                       const core::geometry::Rect& captured_area) override;
  desktop::records::SourceContext capture_source_snapshot(const core::geometry::Rect& area) override;
  desktop::records::SourceContext enrich_capture_sources(desktop::records::SourceContext context,
                                                         const core::geometry::Rect& captured_area) override;
  desktop::records::SourceContext enrich_capture_sources_after_preview(
      desktop::records::SourceContext context, const core::geometry::Rect& captured_area) override;
  std::map<std::string, std::string> voice_source_icons(
      const std::vector<desktop::records::CaptureSource>& sources) override;
  Result<> prepare_text_recognition() override;
  Result<> open_accessibility_settings() override;
  Result<Capture> capture_region() override;
  Result<Capture> capture_window(const desktop::window_shell::AppHandle& app) override;
  Result<std::pair<Capture, desktop::records::CaptureSource>> capture_window_at_pointer(bool exclude_own, double x,
                                                                                        double y) override;
  Result<ScrollingTarget> scrolling_target(const Capture& selection, bool skip_own_windows) override;
  Result<desktop::records::RgbaImage> scrolling_frame(const ScrollingTarget& target, bool hide_own_windows) override;
  Result<> scrolling_step(const ScrollingTarget& target, double distance) override;
  bool scrolling_automatic_available() override;
  ScrollEnd scrolling_at_end(const ScrollingTarget& target) override;
  Result<> present_scroll_shade(const desktop::window_shell::AppHandle& app,
                                const core::geometry::Rect& selection) override;
  void clear_scroll_shade(const desktop::window_shell::AppHandle& app) override;
  Result<Capture> capture_text_region() override;
  // png carries raw image bytes together with their length. PNG data contains zero bytes, so code
  // that handles it must keep to the view's size; treating data() as a C string would cut the
  // image off near its start.
  Result<std::string> recognize_text(std::string_view png) override;
  Result<ImageObservations> classify_image(std::string_view png) override;
  Result<Capture> capture_color_picker(const desktop::window_shell::AppHandle& app) override;
  Result<> configure_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label,
                                  const core::geometry::Rect& frame) override;
  bool reuses_color_picker() override;
  Result<> prepare_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> stage_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> present_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  void hide_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  std::optional<desktop::records::Point> color_picker_pointer(const desktop::window_shell::AppHandle& app,
                                                              const core::geometry::Rect& frame) override;
  std::optional<ActivationSnapshot> activation_snapshot(const desktop::window_shell::AppHandle& app) override;
  void restore_activation(const desktop::window_shell::AppHandle& app, const ActivationSnapshot& snapshot) override;
  Result<Capture> capture_full() override;
  Result<> exclude_windows_from_capture(const desktop::window_shell::AppHandle& app,
                                        const std::vector<std::string>& labels) override;
  Result<> restore_windows_to_capture(const desktop::window_shell::AppHandle& app,
                                      const std::vector<std::string>& labels) override;
  Result<std::map<std::string, json::Value>> legacy_settings() override;
  bool login_item_enabled() override;
  Result<> set_login_item_enabled(bool enabled) override;
  // The handler is found again by action, and fire_hotkey takes no shortcut text. A test therefore
  // has to let the code under test register an action before firing it, and it can fire it without
  // knowing which keys were bound.
  Result<> register_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action, std::string_view shortcut,
                           HotkeyHandler handler) override;
  Result<> unregister_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action) override;
  std::optional<std::string> hotkey_failure_help(std::string_view binding_display) override;
  Result<> open_hotkey_settings(const desktop::window_shell::AppHandle& app) override;
  Result<> record_shortcut(const desktop::window_shell::AppHandle& app, bool active) override;
  Result<std::vector<desktop::records::WindowInfo>> window_geometry() override;
  Result<core::grounding::VisionObservations> analyze_image(std::string_view png) override;
  // Script this with a std::pair<double, double>. std::pair(10, 12) deduces a pair of ints, which
  // std::any will not hand back as a pair of doubles, so write std::pair(10.0, 12.0).
  std::pair<double, double> measure_text(std::string_view text, double font_size) override;
  Result<std::vector<core::grounding::GroundingCandidate>> salient_objects(std::string_view png,
                                                                           const core::geometry::Rect& image) override;
  Result<AccessibilityObservations> analyze_accessibility(const std::vector<desktop::records::Point>& probes,
                                                          const core::geometry::Rect& capture, double image_width,
                                                          double image_height) override;
  MicrophonePermission microphone_permission() override;
  // The user's decision travels through completion and not through a return value, so there is no
  // result here to script.
  void request_microphone_permission(std::function<void(bool)> completion) override;
  // Copying a scripted result copies the shared_ptr, not the recording behind it. Two calls
  // answered from one script give out the same AudioRecording, so state left by the first use is
  // seen by the second; script a fresh object between calls when a test needs separate recordings.
  Result<std::shared_ptr<AudioRecording>> start_audio_recording(std::optional<std::string> device) override;
  void prepare_audio_recording(std::optional<std::string> device) override;
  Result<std::vector<MicrophoneDevice>> microphones() override;
  std::shared_ptr<OutputVolume> output_volume() override;
  std::vector<std::string> speech_executables() override;
  Result<core::model::ModelPaths> model_paths(const desktop::window_shell::AppHandle& app) override;
  Result<> terminate_child(std::int32_t pid) override;
  Result<> clipboard_write_image(std::string_view png) override;
  Result<> clipboard_write_files(const std::vector<std::string>& paths) override;
  Result<> dismiss_card(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<std::uint32_t> preview_capacity(const desktop::window_shell::AppHandle& app) override;
  Result<std::vector<PreviewDisplay>> preview_displays(const desktop::window_shell::AppHandle& app) override;
  Result<bool> preview_hovered(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  // Two layers can be empty for different reasons: the Result can carry a failure, while a
  // successful Result can still hold no point. A script has to supply both layers, not a bare
  // Point.
  Result<std::optional<desktop::records::Point>> preview_pointer(const desktop::window_shell::AppHandle& app,
                                                                 std::string_view label) override;
  Result<> resize_pin(const desktop::window_shell::AppHandle& app, std::string_view label, double base_width,
                      double base_height, double delta) override;
  std::string screenshot_file_name() override;
  bool draws_cards() override;
  Result<> prepare_cards(const desktop::window_shell::AppHandle& app) override;
  Result<> show_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                     const desktop::records::CardContent& content) override;
  Result<> update_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                       const desktop::records::CardContent& content) override;
  Result<> prepare_card(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> configure_card(const desktop::window_shell::AppHandle& app, std::string_view label, std::int64_t kind,
                          std::int64_t slot, double width, double height) override;
  Result<> place_card_column(const desktop::window_shell::AppHandle& app, const std::vector<std::string>& labels,
                             double x, double y) override;
  Result<> push_card_column(const desktop::window_shell::AppHandle& app) override;
  Result<> drag_out(const desktop::window_shell::AppHandle& app, std::string_view label,
                    std::string_view path) override;
  Result<> drag_files(const desktop::window_shell::AppHandle& app, std::string_view label,
                      const std::vector<std::string>& paths) override;
  // The desktop's real opener, unrecorded ($QUORBIT_OPENER stands in for it in tests).
  Result<> open_uri(std::string_view uri) override;
  // Opener has no member in Nulls, so unlike the display operations this pair has no null kind to
  // fall back on.
  Result<> reveal(const std::filesystem::path& path) override;

 private:
  // Receives the name only, which is why arguments cannot be recovered from calls().
  void record(std::string_view operation);
  // Looks up the scripted value for an operation; an empty result tells the caller to use the
  // unscripted answer. R cannot be deduced and must match the type given to script(). Test the
  // result with has_value(), not by its content: a scripted false or a scripted empty optional
  // still arrives as a filled outer optional. Do not call this with mutex_ held, since std::mutex
  // is not recursive and the thread would block on itself.
  template <class R>
  std::optional<R> answer(std::string_view operation) {
    // This has to be decided at compile time: std::any_cast to a move-only type does not compile,
    // so an ordinary if would break the build for results that hold a future.
    if constexpr (std::is_copy_constructible_v<R>) {
      std::lock_guard lock(mutex_);
      auto it = scripted_.find(std::string(operation));
      // find() is used rather than operator[], which would insert an empty std::any and make an
      // unscripted operation look scripted from then on.
      if (it == scripted_.end()) return std::nullopt;
      // The cast copies, so the entry stays in the map and answers later calls too. The copy is
      // complete before the lock is released, so a concurrent script() cannot replace the value
      // halfway through. A type other than the stored one throws std::bad_any_cast, which shows a
      // wrongly typed script at the call that reads it; the lock is released on that path as well.
      return std::any_cast<R>(it->second);
    } else {
      // No script can exist for a move-only type, so there is nothing to look up and no lock is
      // needed.
      return std::nullopt;
    }
  }
  // Mutable so that const queries such as calls() and count() can lock it. It does not cover
  // null_.
  mutable std::mutex mutex_;  // guards the record and the script
  // One entry per recorded call, oldest first; repeated calls appear repeatedly, which is what
  // makes both order and count checkable.
  std::vector<std::string> calls_;
  // Operation name to its current answer, at most one each. Names are compared exactly, so a
  // misspelt one is stored without complaint and the real operation goes on giving its unscripted
  // answer.
  std::map<std::string, std::any> scripted_;
  // What each operation answers unscripted: a platform without a display.
  struct Nulls {
    // The null:: prefix is required on these members: inside this class a plain Tray means the
    // inherited interface, not the null kind. An interface newly added to the base list needs its
    // null kind added here if its operations are to have a default of that sort.
    null::Tray tray;
    null::Session session;
    null::Programs programs;
    null::Windows windows;
    null::Applications applications;
    null::Pasteboard pasteboard;
    null::Shortcuts shortcuts;
    null::Audio audio;
    null::ScreenReading screen_reading;
    null::ImageAnalysis image_analysis;
    null::Screenshots screenshots;
    null::Scrolling scrolling;
    null::RegionPicker region_picker;
    null::PreviewCards preview_cards;
    null::VoiceOverlay voice_overlay;
    null::ColorPickerPanel color_picker_panel;
    null::PalettePanel palette_panel;
    null::RecordingGuidance recording_guidance;
    null::ScrollShade scroll_shade;
  } null_;
};

}  // namespace quorbit::platform
